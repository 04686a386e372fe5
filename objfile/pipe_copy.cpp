// Copying an input that cannot seek into an anonymous temporary file.
#include "objfile/pipe_copy.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "output/escaped_name.h"
#include "platform/platform.h"

namespace kestren {

namespace {

// Spools a stream into a temporary file chunk by chunk until the input ends, counting the bytes,
// and words a failed result as a message. Failures after the file is made leave through one helper
// that closes it, so the caller gets an open file only when trouble is none. The caller still owns
// the source and must close both.
PipeCopy failed(PipeCopy& copy, PipeCopy::Trouble trouble, int error) {
  if (copy.file != nullptr) std::fclose(copy.file);
  copy.file = nullptr;
  copy.trouble = trouble;
  // EIO stands in for a 0, which too_long passes and which stdio may leave in errno, so a failed
  // copy has a nonzero error.
  copy.error = error != 0 ? error : EIO;
  return copy;
}

}  // namespace

PipeCopy copy_to_temporary(std::FILE* source, uint64_t limit) {
  PipeCopy copy;
  copy.limit = limit;
  errno = 0;
  copy.file = platform::temporary_file(copy.folder);
  if (copy.file == nullptr) return failed(copy, PipeCopy::cannot_create, errno);
  constexpr size_t chunk = 1 << 16;
  std::unique_ptr<char[]> buffer(new char[chunk]);
  for (;;) {
    errno = 0;
    size_t got = std::fread(buffer.get(), 1, chunk, source);
    // A short read is not yet the end: its bytes are written first, and only an empty read is
    // sorted into error or end of input.
    if (got == 0) {
      if (std::ferror(source)) return failed(copy, PipeCopy::cannot_read, errno);
      break;
    }
    // Subtracting cannot wrap, as size never exceeds limit. With limit 65546 and size 65536, a
    // last read of 10 bytes passes and one of 11 fails unwritten.
    if (got > limit - copy.size) return failed(copy, PipeCopy::too_long, 0);
    errno = 0;
    if (std::fwrite(buffer.get(), 1, got, copy.file) != got)
      return failed(copy, PipeCopy::cannot_write, errno);
    copy.size += got;
  }
  // What stdio still holds may fail to reach the file too.
  errno = 0;
  if (std::fflush(copy.file) != 0) return failed(copy, PipeCopy::cannot_write, errno);
  return copy;
}

std::string pipe_copy_trouble(const PipeCopy& copy, const std::string& name) {
  char number[32];
  switch (copy.trouble) {
    case PipeCopy::too_long:
      std::snprintf(number, sizeof number, "0x%llx", static_cast<unsigned long long>(copy.limit));
      return name + ": longer than any module can be (more than " + number + " bytes)";
    case PipeCopy::cannot_read:
      std::snprintf(number, sizeof number, "0x%llx", static_cast<unsigned long long>(copy.size));
      return name + ": cannot read at position " + number + ": " + std::strerror(copy.error);
    case PipeCopy::cannot_create:
      return name + ": cannot make a temporary copy in " + escaped_name(copy.folder) + ": " +
             std::strerror(copy.error);
    case PipeCopy::cannot_write:
      return name + ": cannot write the temporary copy in " + escaped_name(copy.folder) + ": " +
             std::strerror(copy.error);
    case PipeCopy::none: break;
  }
  return name;
}

}  // namespace kestren
