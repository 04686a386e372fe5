// POSIX and Windows forms of the calls in platform.h. On POSIX systems the
// build defines _FILE_OFFSET_BITS=64 for every file, so that off_t and the
// stdio calls take 64-bit positions on 32-bit systems too.
#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include "platform/windows_error.h"
#include "platform/windows_headers.h"
#else
#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace platform {

#if defined(_WIN32)

// The errno value closest to a Windows error, for the messages.
int errno_of(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    default: return EIO;
  }
}

namespace {

// A path in the code page the program's arguments and messages use.
std::string narrow(const wchar_t* text) {
  int length = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return std::string();
  std::string result(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, result.data(), length, nullptr, nullptr);
  result.resize(static_cast<size_t>(length - 1));
  return result;
}

}  // namespace

bool seek(std::FILE* file, uint64_t position) {
  if (position > static_cast<uint64_t>(INT64_MAX)) return false;
  return _fseeki64(file, static_cast<__int64>(position), SEEK_SET) == 0;
}

bool seek_end(std::FILE* file, uint64_t& size) {
  if (_fseeki64(file, 0, SEEK_END) != 0) return false;
  __int64 at = _ftelli64(file);
  if (at < 0) return false;
  size = static_cast<uint64_t>(at);
  return true;
}

size_t read_at(std::FILE* file, uint64_t position, void* data, size_t length, int& error) {
  error = 0;
  if (!seek(file, position)) {
    error = errno != 0 ? errno : EINVAL;
    return 0;
  }
  size_t got = std::fread(data, 1, length, file);
  if (got < length && std::ferror(file)) {
    error = errno != 0 ? errno : EIO;
    std::clearerr(file);
  }
  return got;
}

void binary_output() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

void binary_input() { _setmode(_fileno(stdin), _O_BINARY); }

bool wait_for_output(int) { return false; }

// The C runtime keeps descriptors 0 to 2 for the standard streams whether
// the process got handles for them or not.
void hold_standard_descriptors() {}

int write_all(std::FILE* stream, const char* data, size_t length) {
  while (length != 0) {
    errno = 0;
    size_t written = std::fwrite(data, 1, length, stream);
    data += written;
    length -= written;
    if (length == 0) break;
    int error = errno;
    std::clearerr(stream);
    if (error == EINTR) continue;
    return error != 0 ? error : EIO;
  }
  return 0;
}

std::FILE* temporary_file(std::string& folder) {
  folder.clear();
  wchar_t directory[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, directory);
  if (length == 0 || length > MAX_PATH) {
    errno = length == 0 ? errno_of(GetLastError()) : ENAMETOOLONG;
    return nullptr;
  }
  folder = narrow(directory);
  if (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/') &&
      folder[folder.size() - 2] != ':')
    folder.pop_back();
  wchar_t name[MAX_PATH];
  if (GetTempFileNameW(directory, L"kst", 0, name) == 0) {
    errno = errno_of(GetLastError());
    return nullptr;
  }
  // Deleted by the system when its last handle closes, at the latest when
  // the process ends.
  HANDLE handle =
      CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    int error = errno_of(GetLastError());
    DeleteFileW(name);
    errno = error;
    return nullptr;
  }
  int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    errno = EMFILE;
    return nullptr;
  }
  std::FILE* file = _fdopen(descriptor, "w+b");
  if (file == nullptr) {
    int error = errno;
    _close(descriptor);
    errno = error;
  }
  return file;
}

// The same file is the same volume serial number and file index.
bool output_is(std::FILE* input) {
  HANDLE in = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(input)));
  HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || out == nullptr) return false;
  if (GetFileType(out) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION in_info, out_info;
  if (!GetFileInformationByHandle(in, &in_info) || !GetFileInformationByHandle(out, &out_info)) return false;
  if (out_info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  return in_info.dwVolumeSerialNumber == out_info.dwVolumeSerialNumber &&
         in_info.nFileIndexHigh == out_info.nFileIndexHigh && in_info.nFileIndexLow == out_info.nFileIndexLow;
}

// Without the heap: the table is looked for before the program sets its
// out-of-memory handler.
std::FILE* open_from_executable(const char* relative, const char* mode) {
  static wchar_t path[32768];
  const DWORD capacity = sizeof path / sizeof path[0];
  DWORD length = GetModuleFileNameW(nullptr, path, capacity);
  if (length == 0 || length >= capacity) return nullptr;
  DWORD end = length;
  while (end > 0 && path[end - 1] != L'\\' && path[end - 1] != L'/') --end;
  if (end == 0) return nullptr;
  for (const char* c = relative; *c != '\0'; ++c, ++end) {
    if (end + 1 >= capacity) return nullptr;
    path[end] = *c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*c));
  }
  path[end] = L'\0';
  wchar_t wide_mode[8];
  size_t i = 0;
  for (; mode[i] != '\0' && i + 1 < 8; ++i) wide_mode[i] = static_cast<wchar_t>(mode[i]);
  wide_mode[i] = L'\0';
  return _wfopen(path, wide_mode);
}

#else

bool seek(std::FILE* file, uint64_t position) {
  static_assert(sizeof(off_t) >= 8, "64-bit file offsets are needed");
  if (position > static_cast<uint64_t>(INT64_MAX)) return false;
  return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
}

bool seek_end(std::FILE* file, uint64_t& size) {
  if (fseeko(file, 0, SEEK_END) != 0) return false;
  off_t at = ftello(file);
  if (at < 0) return false;
  size = static_cast<uint64_t>(at);
  return true;
}

// One pread() a call, on the stream's descriptor: the stream's own buffer and
// position are not used.
size_t read_at(std::FILE* file, uint64_t position, void* data, size_t length, int& error) {
  error = 0;
  size_t got = 0;
  while (got < length) {
    ssize_t part =
        pread(fileno(file), static_cast<char*>(data) + got, length - got, static_cast<off_t>(position + got));
    if (part < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (part == 0) break;
    got += static_cast<size_t>(part);
  }
  return got;
}

void binary_output() {}

void binary_input() {}

// Descriptors are handed out lowest first, so going up from 0 each missing
// one is filled by the open that follows its check. The null device is
// opened against the stream's direction; where it cannot be opened, the
// wrong end of a pipe does the same.
void hold_standard_descriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    int held = open("/dev/null", descriptor == 0 ? O_WRONLY : O_RDONLY);
    int other = -1;
    if (held < 0) {
      int ends[2];
      if (pipe(ends) != 0) continue;
      held = descriptor == 0 ? ends[1] : ends[0];
      other = descriptor == 0 ? ends[0] : ends[1];
    }
    if (held != descriptor) {
      dup2(held, descriptor);
      close(held);
    }
    if (other >= 0 && other != descriptor) close(other);
  }
}

bool wait_for_output(int error) {
  if (error != EAGAIN && error != EWOULDBLOCK) return false;
  pollfd output{1, POLLOUT, 0};
  while (poll(&output, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

int write_all(std::FILE* stream, const char* data, size_t length) {
  int descriptor = fileno(stream);
  while (length != 0) {
    ssize_t written = write(descriptor, data, length);
    if (written > 0) {
      data += written;
      length -= static_cast<size_t>(written);
      continue;
    }
    if (written == 0) return EIO;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    // A non-blocking output that is full for now: wait until its reader
    // has taken some.
    pollfd output{descriptor, POLLOUT, 0};
    while (poll(&output, 1, -1) < 0) {
      if (errno != EINTR) return errno;
    }
  }
  return 0;
}

std::FILE* temporary_file(std::string& folder) {
  const char* named = std::getenv("TMPDIR");
  folder = named != nullptr && *named != '\0' ? named : "/tmp";
  int descriptor = -1;
#if defined(O_TMPFILE)
  // A file that never has a name, where the file system can.
  descriptor = open(folder.c_str(), O_TMPFILE | O_RDWR, 0600);
  if (descriptor < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return nullptr;
#endif
  if (descriptor < 0) {
    std::string pattern = folder + "/kestren-XXXXXX";
    descriptor = mkstemp(pattern.data());
    if (descriptor < 0) return nullptr;
    unlink(pattern.c_str());
  }
  std::FILE* file = fdopen(descriptor, "w+b");
  if (file == nullptr) {
    int error = errno;
    close(descriptor);
    errno = error;
  }
  return file;
}

// Without the heap: the table is looked for before the program sets its
// out-of-memory handler.
std::FILE* open_from_executable(const char* relative, const char* mode) {
  static char path[PATH_MAX + 1];
  size_t length = 0;
#if defined(__APPLE__)
  char unresolved[PATH_MAX + 1];
  uint32_t size = sizeof unresolved;
  if (_NSGetExecutablePath(unresolved, &size) != 0 || realpath(unresolved, path) == nullptr) return nullptr;
  length = std::strlen(path);
#else
  // Linux and the others whose /proc links to the executable.
  ssize_t got = readlink("/proc/self/exe", path, PATH_MAX);
  if (got <= 0 || got >= PATH_MAX) return nullptr;
  length = static_cast<size_t>(got);
#endif
  while (length > 0 && path[length - 1] != '/') --length;
  size_t rest = std::strlen(relative);
  if (length == 0 || length + rest > PATH_MAX) return nullptr;
  std::memcpy(path + length, relative, rest + 1);
  return std::fopen(path, mode);
}

bool output_is(std::FILE* input) {
  struct stat in_stat, out_stat;
  if (fstat(fileno(input), &in_stat) != 0 || fstat(1, &out_stat) != 0) return false;
  return S_ISREG(out_stat.st_mode) && in_stat.st_dev == out_stat.st_dev && in_stat.st_ino == out_stat.st_ino;
}

#endif

}  // namespace platform
