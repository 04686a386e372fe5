// POSIX and Windows forms of the calls in platform.h.
#if !defined(_WIN32) && !defined(_FILE_OFFSET_BITS)
// 64-bit file positions on 32-bit POSIX systems too.
#define _FILE_OFFSET_BITS 64
#endif
#include "platform/platform.h"

#include <cerrno>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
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
