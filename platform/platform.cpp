// POSIX and Windows forms of the calls in platform.h. On POSIX systems the
// build defines _FILE_OFFSET_BITS=64 for every file, so that off_t and the
// stdio calls take 64-bit positions on 32-bit systems too.
#include "platform/platform.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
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
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

bool wait_for_output(int) { return false; }

bool output_is(std::FILE*) { return false; }

std::FILE* create_new_file(const std::string& path) {
  int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* file = _fdopen(fd, "wb");
  if (!file) _close(fd);
  return file;
}

bool replace_file(const std::string& from, const std::string& to) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  errno = EACCES;
  return false;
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
    ssize_t part = pread(fileno(file), static_cast<char*>(data) + got, length - got,
                         static_cast<off_t>(position + got));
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

bool wait_for_output(int error) {
  if (error != EAGAIN && error != EWOULDBLOCK) return false;
  pollfd output{1, POLLOUT, 0};
  while (poll(&output, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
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

std::FILE* create_new_file(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");
  if (!file) close(fd);
  return file;
}

bool replace_file(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

#endif

}  // namespace platform
