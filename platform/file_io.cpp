// POSIX and Windows forms of the calls in file_io.h.
#include "platform/file_io.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include "platform/windows_error.h"
#include "platform/windows_headers.h"
#else
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace platform {

namespace {

// The name of the temporary file that a signal removes, copied where the
// handler can read it without the heap.
char signal_path[4096];
volatile std::sig_atomic_t signal_armed = 0;

extern "C" void remove_and_end(int signal_number) {
  if (signal_armed) {
#if defined(_WIN32)
    DeleteFileA(signal_path);
#else
    unlink(signal_path);
#endif
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

#if defined(_WIN32)

// Windows has no links in the way of an output here; a name that is not a
// file on a disk (CON, NUL, a pipe) is a device.
OutputPlace output_place(const std::string& path) {
  OutputPlace place;
  HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // A missing folder on the way is absent too, as on POSIX: the attempt
    // to make the file says what is wrong.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      place.kind = OutputPlace::absent;
      place.file = path;
    } else {
      place.error = errno_of(error);
    }
    return place;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    place.kind = OutputPlace::device;
    place.file = path;
  } else if (!GetFileInformationByHandle(handle, &info)) {
    place.error = errno_of(GetLastError());
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    place.kind = OutputPlace::folder;
  } else {
    place.kind = OutputPlace::regular;
    place.file = path;
    place.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  }
  CloseHandle(handle);
  return place;
}

int create_file(const std::string& path, unsigned, int& error) {
  int descriptor = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) error = errno;
  return descriptor;
}

bool replace_file(const std::string& from, const std::string& to, int& error) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  error = errno_of(GetLastError());
  return false;
}

void remove_file(const std::string& path) { DeleteFileA(path.c_str()); }

// The read-only attribute is the one permission a Windows file has; a file
// made read-only could not be renamed over another, so it is left writable.
bool set_mode(int, unsigned, int&) { return true; }

void set_owner(int, long, long) {}

int open_device(const std::string& path, int& error) {
  int descriptor = _open(path.c_str(), _O_WRONLY | _O_BINARY);
  if (descriptor < 0) error = errno;
  return descriptor;
}

int duplicate_output(int descriptor, int& error) {
  int copy = _dup(descriptor);
  if (copy < 0) error = errno;
  return copy;
}

bool is_terminal(int descriptor) { return _isatty(descriptor) != 0; }

int write_descriptor(int descriptor, const char* data, size_t length) {
  while (length != 0) {
    unsigned part = length > (1u << 30) ? (1u << 30) : static_cast<unsigned>(length);
    int written = _write(descriptor, data, part);
    if (written < 0) return errno != 0 ? errno : EIO;
    if (written == 0) return ENOSPC;
    data += written;
    length -= static_cast<size_t>(written);
  }
  return 0;
}

int close_descriptor(int descriptor) { return _close(descriptor) == 0 ? 0 : (errno != 0 ? errno : EIO); }

int open_for_reading(const std::string& path, bool regular_only, bool& not_regular, int& error) {
  not_regular = false;
  int descriptor = _open(path.c_str(), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) {
    error = errno;
    return -1;
  }
  struct _stat64 status;
  if (regular_only && (_fstat64(descriptor, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG)) {
    _close(descriptor);
    not_regular = true;
    return -1;
  }
  return descriptor;
}

long long read_descriptor(int descriptor, char* data, size_t length, int& error) {
  unsigned part = length > (1u << 30) ? (1u << 30) : static_cast<unsigned>(length);
  int got = _read(descriptor, data, part);
  if (got < 0) error = errno;
  return got;
}

namespace {

void install_signal_handlers() {
  std::signal(SIGINT, remove_and_end);
  std::signal(SIGTERM, remove_and_end);
  std::signal(SIGBREAK, remove_and_end);
}

}  // namespace

#else

namespace {

// The descriptor that a name in the process's own descriptor folders stands
// for (/dev/stdout, /dev/fd/N, /proc/self/fd/N, /proc/PID/fd/N,
// /proc/PID/task/TID/fd/N), else -1. `path` has its folders resolved.
int descriptor_named(const std::string& path) {
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  auto number_after = [&](const std::string& prefix) {
    if (path.compare(0, prefix.size(), prefix) != 0) return -1;
    std::string rest = path.substr(prefix.size());
    if (rest.empty() || rest.size() > 9 || rest.find_first_not_of("0123456789") != std::string::npos)
      return -1;
    return std::stoi(rest);
  };
  const std::string own = "/proc/" + std::to_string(getpid()) + "/";
  for (const std::string& prefix : {std::string("/dev/fd/"), std::string("/proc/self/fd/"), own + "fd/"}) {
    int number = number_after(prefix);
    if (number >= 0) return number;
  }
  if (path.compare(0, own.size() + 5, own + "task/") == 0) {
    size_t slash = path.find('/', own.size() + 5);
    if (slash != std::string::npos && path.compare(slash, 4, "/fd/") == 0)
      return number_after(path.substr(0, slash + 4));
  }
  return -1;
}

}  // namespace

OutputPlace output_place(const std::string& path) {
  OutputPlace place;
  struct stat status;
  std::string current = path;
  for (int hop = 0; hop < 40; ++hop) {
    size_t slash = current.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : current.substr(0, slash);
    std::string base = slash == std::string::npos ? current : current.substr(slash + 1);
    std::string full = current;
    if (!base.empty() && base != "." && base != "..") {
      // The folder with its links resolved, so that a descriptor's name is
      // recognised however it is reached.
      char resolved[PATH_MAX + 1];
      if (realpath(folder.c_str(), resolved) == nullptr) {
        // A missing folder: the name is to be made there (which then fails),
        // or a link leads nowhere.
        if (errno == ENOENT) {
          place.kind = hop == 0 ? OutputPlace::absent : OutputPlace::dangling_link;
          place.file = current;
        } else {
          place.error = errno;
        }
        return place;
      }
      full = std::string(resolved) + (std::strcmp(resolved, "/") == 0 ? "" : "/") + base;
      int descriptor = descriptor_named(full);
      if (descriptor >= 0) {
        place.kind = OutputPlace::open_descriptor;
        place.descriptor = descriptor;
        return place;
      }
    }
    if (lstat(full.c_str(), &status) != 0) {
      if (errno != ENOENT) {
        place.error = errno;
      } else {
        place.kind = hop == 0 ? OutputPlace::absent : OutputPlace::dangling_link;
        place.file = hop == 0 ? path : full;
      }
      return place;
    }
    if (S_ISLNK(status.st_mode)) {
      char target[PATH_MAX + 1];
      ssize_t length = readlink(full.c_str(), target, PATH_MAX);
      if (length < 0) {
        place.error = errno;
        return place;
      }
      std::string next(target, static_cast<size_t>(length));
      if (next.empty() || next[0] != '/') {
        size_t at = full.rfind('/');
        next = (at == std::string::npos ? std::string(".") : full.substr(0, at)) + "/" + next;
      }
      current = next;
      continue;
    }
    if (S_ISREG(status.st_mode)) {
      place.kind = OutputPlace::regular;
      place.file = hop == 0 ? path : full;
      place.mode = static_cast<unsigned>(status.st_mode & 07777);
      place.owner = static_cast<long>(status.st_uid);
      place.group = static_cast<long>(status.st_gid);
    } else if (S_ISDIR(status.st_mode)) {
      place.kind = OutputPlace::folder;
    } else {
      place.kind = OutputPlace::device;
      place.file = full;
    }
    return place;
  }
  place.error = ELOOP;
  return place;
}

int create_file(const std::string& path, unsigned mode, int& error) {
  int descriptor;
  do {
    descriptor =
        open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) error = errno;
  return descriptor;
}

bool replace_file(const std::string& from, const std::string& to, int& error) {
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  error = errno;
  return false;
}

void remove_file(const std::string& path) { unlink(path.c_str()); }

bool set_mode(int descriptor, unsigned mode, int& error) {
  if (fchmod(descriptor, static_cast<mode_t>(mode)) == 0) return true;
  error = errno;
  return false;
}

void set_owner(int descriptor, long owner, long group) {
  if (owner < 0 || group < 0) return;
  // Owner and group at once where the user may; else the group alone (a
  // user who is not root may give a group of theirs).
  if (fchown(descriptor, static_cast<uid_t>(owner), static_cast<gid_t>(group)) != 0)
    (void)fchown(descriptor, static_cast<uid_t>(-1), static_cast<gid_t>(group));
}

int open_device(const std::string& path, int& error) {
  int descriptor;
  do {
    descriptor = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) error = errno;
  return descriptor;
}

int duplicate_output(int descriptor, int& error) {
  int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
    error = EBADF;
    return -1;
  }
  int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) error = errno;
  return copy;
}

bool is_terminal(int descriptor) { return isatty(descriptor) == 1; }

int write_descriptor(int descriptor, const char* data, size_t length) {
  while (length != 0) {
    ssize_t written = write(descriptor, data, length);
    if (written > 0) {
      data += written;
      length -= static_cast<size_t>(written);
    } else if (written == 0) {
      return ENOSPC;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

int close_descriptor(int descriptor) {
  if (close(descriptor) == 0 || errno == EINTR) return 0;
  return errno;
}

int open_for_reading(const std::string& path, bool regular_only, bool& not_regular, int& error) {
  not_regular = false;
  int descriptor;
  do {
    descriptor = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0));
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) {
    error = errno;
    return -1;
  }
  struct stat status;
  if (regular_only && (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))) {
    close(descriptor);
    not_regular = true;
    return -1;
  }
  return descriptor;
}

long long read_descriptor(int descriptor, char* data, size_t length, int& error) {
  for (;;) {
    ssize_t got = read(descriptor, data, length);
    if (got >= 0) return got;
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

namespace {

void install_signal_handlers() {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action, before;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = remove_and_end;
    sigemptyset(&action.sa_mask);
    // A signal the process was started to ignore (nohup) stays ignored.
    if (sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

#endif

void remove_on_signal(const char* path) {
  static bool installed = false;
  signal_armed = 0;
  if (path == nullptr || std::strlen(path) >= sizeof signal_path) return;
  std::memcpy(signal_path, path, std::strlen(path) + 1);
  signal_armed = 1;
  if (!installed) install_signal_handlers();
  installed = true;
}

}  // namespace platform
