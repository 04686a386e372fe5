// Binary runner for the tests.
#include "harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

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
    "f0 ff BadKind 14\n";

std::string shipped_table() {
  Bytes bytes = read_file(std::string(KESTREN_SOURCE_DIR) + "/OPLCMD.TAB");
  return std::string(bytes.begin(), bytes.end());
}

std::string corpus_dir() {
  std::filesystem::path dir = KESTREN_FIELD_MODULES;
  std::error_code error;
  return std::filesystem::is_directory(dir, error) ? dir.lexically_normal().string() : std::string();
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

}  // namespace

Result run(const std::vector<std::string>& args, const std::optional<std::string>& table,
           const std::vector<File>& files, const char* stdout_device) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestren-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  std::filesystem::path dir = pattern;
  if (table) write_file(dir / "OPLCMD.TAB", table->data(), table->size());
  for (const File& f : files) write_file(dir / f.name, f.bytes.data(), f.bytes.size());
  std::filesystem::path out_path = dir / ".stdout", err_path = dir / ".stderr";

  // Everything the child needs is prepared before fork(): tests may run
  // several of these at once from different threads.
  std::string program = KESTREN_BIN;
  std::vector<std::string> copies(args);
  std::vector<char*> argv;
  argv.push_back(program.data());
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string dir_text = dir.string(), out_text = out_path.string(), err_text = err_path.string();
  if (stdout_device != nullptr) out_text = stdout_device;

  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (chdir(dir_text.c_str()) != 0) _exit(127);
    int out_fd = open(out_text.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err_fd = open(err_text.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out_fd < 0 || err_fd < 0 || in_fd < 0) _exit(127);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  Result result;
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      result.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  if (stdout_device == nullptr) result.out = slurp(out_path);
  result.err = slurp(err_path);
  std::filesystem::remove_all(dir);
  return result;
}

Result run_module(const Bytes& module, const std::string& table) {
  return run({"module.opo"}, table, {{"module.opo", module}});
}

std::string procedures_part(const std::string& listing) {
  size_t at = listing.find("Procedure name   : ");
  return at == std::string::npos ? std::string() : listing.substr(at);
}

}  // namespace fixture
