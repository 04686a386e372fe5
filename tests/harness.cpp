// Binary runner for the tests: a POSIX form (fork and exec) and a Windows
// form (CreateProcessW).
#include "tests/harness.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "optable/optable.h"
#include "output/listing.h"
#include "output/sink.h"
#include "reader/run.h"

namespace fixture {

// One entry per operand kind, plus one- and two-byte opcodes of each shape.
const char* const test_table =
    "00 ff Var 1\n"
    "29 ff Long 2\n"
    "2a ff Float 3\n"
    "2b ff Str 4\n"
    "4f ff Byte 5\n"
    "28 ff Word 6\n"
    "5b ff Branch 7\n"
    "a9 ff OnOff 8\n"
    "67 ff WordAlt 9\n"
    "a5 ff Names 10\n"
    "ab ff Jump 11\n"
    "be ff Letter 12\n"
    "76 ff Return 0\n"
    "57 00 Fn0 0\n"
    "57 27 Fn27 5\n"
    "ff 18 Opx 13\n"
    "ac ff Jump16 14\n"
    "f0 ff BadKind 15\n";

std::string shipped_table() {
  Bytes bytes = read_file(std::string(KESTREN_SOURCE_DIR) + "/OPLCMD.TAB");
  return std::string(bytes.begin(), bytes.end());
}

std::string corpus_dir() {
  std::filesystem::path dir = KESTREN_FIELD_MODULES;
  std::error_code error;
  return std::filesystem::is_directory(dir, error) ? dir.lexically_normal().string() : std::string();
}

std::string no_corpus_reason() {
  return std::string("no field modules at ") + KESTREN_FIELD_MODULES +
         " (an optional folder of real modules; the CMake setting KESTREN_FIELD_MODULES names it)";
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

void write_file(const std::filesystem::path& path, const void* data, size_t size) {
  std::ofstream file(path, std::ios::binary);
  file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::string slurp(const std::filesystem::path& path) {
  Bytes bytes = read_file(path.string());
  return std::string(bytes.begin(), bytes.end());
}

// How long a run may take before the watchdog ends it.
constexpr std::chrono::seconds time_limit{120};

// A new, empty directory under the system's temporary directory. Its name is
// random; creating it fails when it exists already, so a name taken by
// another run, thread or process is never reused.
std::filesystem::path fresh_directory() {
  static std::atomic<unsigned> count{0};
  static const unsigned long long seed = [] {
    std::random_device device;
    unsigned long long clock =
        static_cast<unsigned long long>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    return (static_cast<unsigned long long>(device()) << 32) ^ device() ^ clock;
  }();
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::mt19937_64 names(seed ^ (0x9e3779b97f4a7c15ull * ++count));
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, "kestren-test-%016llx", static_cast<unsigned long long>(names()));
    std::error_code error;
    if (std::filesystem::create_directory(base / name, error)) return base / name;
    if (error)
      throw std::runtime_error("cannot create a directory in " + base.string() + ": " + error.message());
  }
  throw std::runtime_error("no free directory name in " + base.string());
}

#if defined(_WIN32)

std::wstring wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
  return result;
}

// One argument as the C runtime splits a command line back into argv: in
// double quotes, each quote escaped with a backslash, and the backslashes
// that come before a quote (or before the closing one) doubled.
std::wstring as_argument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring result = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = 2 * backslashes + 1;
    result.append(backslashes, L'\\');
    backslashes = 0;
    result.push_back(c);
  }
  result.append(2 * backslashes, L'\\');
  result.push_back(L'"');
  return result;
}

std::string last_error(const char* what) {
  return std::string(what) + " failed: " + std::system_category().message(static_cast<int>(GetLastError()));
}

// A handle the child inherits; closed when this goes out of scope.
struct Inheritable {
  HANDLE handle = INVALID_HANDLE_VALUE;
  Inheritable(const std::filesystem::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    handle = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error(last_error("CreateFileW"));
  }
  Inheritable(const Inheritable&) = delete;
  Inheritable& operator=(const Inheritable&) = delete;
  ~Inheritable() { CloseHandle(handle); }
};

// Runs the program in `dir`, standard input from NUL and standard output and
// error to the given files. Only those three handles are inherited, so a run
// started by another thread at the same time does not keep this one's files
// open. The child shares this process's console: CREATE_NO_WINDOW would give
// it a console host of its own, which (under wine) holds the inherited
// handles for a while after the child has ended.
void start_and_wait(const std::string& program, const std::vector<std::string>& args,
                    const std::filesystem::path& dir, const std::filesystem::path& out_path,
                    const std::filesystem::path& err_path, const Launch& launch, Result& result) {
  if (launch.in_child || launch.alongside)
    throw std::logic_error("child set-up and feeding are for POSIX runs only");
  std::wstring application = std::filesystem::absolute(program).wstring();
  std::wstring command = as_argument(application);
  for (const std::string& a : args) command += L" " + as_argument(wide(a));

  Inheritable in(launch.stdin_from.empty() ? std::filesystem::path(L"NUL") : dir / launch.stdin_from,
                 GENERIC_READ, OPEN_EXISTING);
  bool append = !launch.stdout_appended_to.empty();
  Inheritable out(out_path, append ? FILE_APPEND_DATA : GENERIC_WRITE,
                  append ? OPEN_EXISTING : CREATE_ALWAYS);
  Inheritable err(err_path, GENERIC_WRITE, CREATE_ALWAYS);

  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size))
    throw std::runtime_error(last_error("InitializeProcThreadAttributeList"));
  HANDLE inherited[] = {in.handle, out.handle, err.handle};
  bool listed = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                          sizeof inherited, nullptr, nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in.handle;
  startup.StartupInfo.hStdOutput = out.handle;
  startup.StartupInfo.hStdError = err.handle;
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION process{};
  // Under wine, on a loaded machine, a start now and then fails with an
  // internal error before the program runs at all; it is tried again, and
  // said so.
  bool started = false;
  std::string failure = listed ? "" : last_error("UpdateProcThreadAttribute");
  for (int attempt = 0; listed && !started && attempt < 5; ++attempt) {
    if (attempt > 0) {
      std::fprintf(stderr, "[  retry   ] %s for %s; starting it again\n", failure.c_str(), program.c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
    }
    started =
        CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, TRUE,
                       EXTENDED_STARTUPINFO_PRESENT, nullptr, dir.c_str(), &startup.StartupInfo, &process);
    if (!started) failure = last_error("CreateProcessW");
  }
  DeleteProcThreadAttributeList(attributes);
  if (!started) throw std::runtime_error(failure + " for " + program);
  CloseHandle(process.hThread);

  DWORD waited = WaitForSingleObject(process.hProcess, static_cast<DWORD>(time_limit.count() * 1000));
  if (waited == WAIT_TIMEOUT) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    result.timed_out = true;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  // A crash ends the process with its exception code (0xC0000005 and the
  // like), which stands in for the signal.
  if ((code & 0xF0000000u) == 0xC0000000u) {
    result.signal = static_cast<int>(code);
  } else if (!result.timed_out) {
    result.status = static_cast<int>(code);
  }
}

#else

void start_and_wait(const std::string& program, const std::vector<std::string>& args,
                    const std::filesystem::path& dir, const std::filesystem::path& out_path,
                    const std::filesystem::path& err_path, const Launch& launch, Result& result) {
  // Everything the child needs is prepared before fork(): tests may run
  // several of these at once from different threads.
  std::vector<std::string> copies(args);
  std::string path = program;
  std::vector<char*> argv;
  argv.push_back(path.data());
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string dir_text = dir.string(), out_text = out_path.string(), err_text = err_path.string();
  std::string in_text =
      launch.stdin_from.empty() ? std::string("/dev/null") : (dir / launch.stdin_from).string();
  int out_flags = launch.stdout_appended_to.empty() ? O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC
                                                    : O_WRONLY | O_APPEND | O_CLOEXEC;

  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (chdir(dir_text.c_str()) != 0) _exit(127);
    int out_fd = open(out_text.c_str(), out_flags, 0600);
    int err_fd = open(err_text.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int in_fd = open(in_text.c_str(), O_RDONLY | O_CLOEXEC);
    if (out_fd < 0 || err_fd < 0 || in_fd < 0) _exit(127);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (launch.in_child) launch.in_child();
    execv(path.c_str(), argv.data());
    _exit(127);
  }

  // The watchdog kills the child when it runs past the limit. The child is
  // reaped only after the watchdog has been told it ended, so the process
  // id it might kill is never one the system has given to another process.
  std::mutex mutex;
  std::condition_variable ended;
  bool finished = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!ended.wait_for(lock, time_limit, [&] { return finished; })) {
      kill(child, SIGKILL);
      result.timed_out = true;
    }
  });
  if (launch.alongside) launch.alongside();
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
  }
  ended.notify_one();
  watchdog.join();
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
#if defined(__APPLE__)
  result.peak_kib = usage.ru_maxrss / 1024;
#else
  result.peak_kib = usage.ru_maxrss;
#endif
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

#endif

// Removes a run's directory. On Windows a file can stay in use for a moment
// after the process that had it open has ended: a directory that still cannot
// be removed after a few tries is left behind rather than failing the test.
void remove_directory(const std::filesystem::path& dir) {
#if defined(_WIN32)
  std::error_code error;
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (std::filesystem::remove_all(dir, error), !error) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
#else
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
#endif
}

}  // namespace

ScratchDir::ScratchDir() : dir(fresh_directory()) {}

ScratchDir::~ScratchDir() { remove_directory(dir); }

void ScratchDir::write(const std::string& name, const Bytes& bytes) const {
  write_file(dir / name, bytes.data(), bytes.size());
}

void ScratchDir::write(const std::string& name, const std::string& text) const {
  write_file(dir / name, text.data(), text.size());
}

Result run_in(const std::filesystem::path& dir, const std::vector<std::string>& args, const Launch& launch) {
#if defined(_WIN32)
  if (launch.stdout_device != nullptr)
    throw std::logic_error("standard output to a device is only for POSIX runs");
#endif
  std::filesystem::path out_path = dir / ".stdout", err_path = dir / ".stderr";
  if (!launch.stdout_appended_to.empty()) out_path = dir / launch.stdout_appended_to;
  Result result;
  start_and_wait(launch.program.empty() ? std::string(KESTREN_BIN) : launch.program.string(), args, dir,
                 launch.stdout_device != nullptr ? std::filesystem::path(launch.stdout_device) : out_path,
                 err_path, launch, result);
  if (launch.stdout_device == nullptr) result.out = slurp(out_path);
  result.err = slurp(err_path);
  return result;
}

Result run_program(const std::filesystem::path& program, const ScratchDir& dir,
                   const std::vector<std::string>& args, Launch launch) {
  launch.program = program;
  return run_in(dir.path(), args, launch);
}

Result run(const std::vector<std::string>& args, const std::optional<std::string>& table,
           const std::vector<File>& files, const char* stdout_device) {
  ScratchDir dir;
  if (table) dir.write("OPLCMD.TAB", *table);
  for (const File& f : files) dir.write(f.name, f.bytes);
  Launch launch;
  launch.stdout_device = stdout_device;
  return run_in(dir.path(), args, launch);
}

#if !defined(_WIN32)

bool write_all(int descriptor, const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t part = write(descriptor, bytes.data() + done, bytes.size() - done);
    if (part < 0 && errno == EINTR) continue;
    if (part <= 0) return false;
    done += static_cast<size_t>(part);
  }
  return true;
}

Result run_piped(const std::filesystem::path& dir, const Bytes& module, int descriptor,
                 const std::function<void()>& prepare) {
  int ends[2];
  if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
  std::string name = descriptor == 0 ? "/dev/stdin" : "/dev/fd/" + std::to_string(descriptor);
  auto previous = std::signal(SIGPIPE, SIG_IGN);
  Result r = run_in(dir, {name},
                    {.in_child =
                         [&] {
                           dup2(ends[0], descriptor);
                           if (ends[0] != descriptor) close(ends[0]);
                           close(ends[1]);
                           if (prepare) prepare();
                         },
                     .alongside =
                         [&] {
                           close(ends[0]);
                           write_all(ends[1], module);
                           close(ends[1]);
                         }});
  std::signal(SIGPIPE, previous);
  return r;
}

#endif

namespace {

// Tables loaded so far, by their text.
const kestren::OpTable& loaded_table(const std::string& text) {
  static std::unordered_map<std::string, kestren::OpTable> tables;
  auto found = tables.find(text);
  if (found == tables.end()) found = tables.emplace(text, kestren::table_from_text(text)).first;
  return found->second;
}

}  // namespace

Result run_module(const Bytes& module, const std::string& table) {
  kestren::StringSink sink;
  kestren::Outcome outcome = kestren::list_module(module, "module.opo", loaded_table(table), sink);
  Result result;
  result.out = std::move(sink.text);
  result.status = outcome.status;
  result.err = banner + (outcome.status != 0 ? outcome.message + "\n" : "");
  return result;
}

Result run_module_process(const Bytes& module, const std::string& table) {
  return run({"module.opo"}, table, {{"module.opo", module}});
}

std::string list_table(const std::string& text) {
  kestren::StringSink sink;
  {
    kestren::Listing out(sink);
    kestren::OpTable table;
    kestren::TableText source(text);
    kestren::loadoplcmdtable(table, source, &out);
    kestren::print_table(table, out);
    out.flush();
  }
  return sink.text;
}

std::string procedures_part(const std::string& listing) {
  size_t at = listing.find("Procedure name   : ");
  return at == std::string::npos ? std::string() : listing.substr(at);
}

}  // namespace fixture
