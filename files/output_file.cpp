/*
 * Puts a complete byte string where the user asked, choosing the way by what is already at that
 * name. write_output_file() has the platform layer classify the place, then goes through replace()
 * for a new or regular file and through write_in_place() for a device or an open descriptor;
 * write_standard_output() takes the second way directly. Both end in write_and_close(), which
 * closes the descriptor it is given. A failure returns false with one line in `problem`.
 */
#include "files/output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "output/escaped_name.h"
#include "platform/file_io.h"

namespace kestren {

namespace {

// An error number of 0 has no failure for strerror to describe, so it gets words of its own.
std::string reason(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

// Writes the bytes to an open descriptor and closes it: the error number of
// the first failure, the close's included, else 0.
int write_and_close(int descriptor, std::string_view bytes) {
  int error = platform::write_descriptor(descriptor, bytes.data(), bytes.size());
  // The close runs even after a failed write, so the descriptor is not leaked. Some systems report
  // a delayed write error only here, so its result counts when the write itself succeeded.
  int closing = platform::close_descriptor(descriptor);
  return error != 0 ? error : closing;
}

// Writes to a device or an open descriptor as it is; never to a terminal.
bool write_in_place(int descriptor, const std::string& name, std::string_view bytes, std::string& problem) {
  // This function takes over the descriptor and closes it on every path, so callers pass a
  // duplicate or one they opened for the purpose.
  if (platform::is_terminal(descriptor)) {
    platform::close_descriptor(descriptor);
    problem = "cannot write " + name + ": it is a terminal";
    return false;
  }
  if (int error = write_and_close(descriptor, bytes); error != 0) {
    problem = "cannot write " + name + ": " + reason(error);
    return false;
  }
  return true;
}

// Writes a new file beside `target` and renames it to `target`. A file it
// replaces (`replacing`) gives it its permission bits, owner and group.
bool replace(const std::string& target, const platform::OutputPlace* replacing, const std::string& name,
             std::string_view bytes, std::string& problem) {
  namespace fs = std::filesystem;
  fs::path path(target);
  fs::path folder = path.parent_path();
  std::string base = path.filename().string();
  std::string temporary;
  int descriptor = -1, error = 0;
  // Tries ".prog.opo.tmp0", then ".prog.opo.tmp1" and so on up to tmp99, moving on only when the
  // name is taken; another error ends the search at once. The temporary file shares the target's
  // folder so that the final rename stays within one file system.
  for (unsigned attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
    temporary = (folder / ("." + base + ".tmp" + std::to_string(attempt))).string();
    // When a file is being replaced, the new one starts as 0600, so that others cannot read the
    // contents before the old file's mode is applied.
    descriptor = platform::create_file(temporary, replacing != nullptr ? 0600 : 0666, error);
    if (descriptor < 0 && error != EEXIST) break;
  }
  if (descriptor < 0) {
    problem = "cannot create a file in the folder of " + name + ": " + reason(error);
    return false;
  }
  // From here until the rename or give_up(), a signal has a file to clean up. `temporary` must not
  // change in that time, as its character pointer is what was registered.
  platform::remove_on_signal(temporary.c_str());
  // Expects the descriptor to be closed already. It removes the file before withdrawing it from
  // the signal cleanup, so there is no moment when an interruption would leave it behind.
  auto give_up = [&](int failure) {
    platform::remove_file(temporary);
    platform::remove_on_signal(nullptr);
    problem = "cannot write " + name + ": " + reason(failure);
    return false;
  };
  if (replacing != nullptr) {
    // The owner first: giving one away may clear permission bits.
    platform::set_owner(descriptor, replacing->owner, replacing->group);
    // The mask keeps the nine permission bits and drops set-user-ID, set-group-ID and sticky:
    // 04755 becomes 0755.
    if (!platform::set_mode(descriptor, replacing->mode & 0777, error)) {
      platform::close_descriptor(descriptor);
      return give_up(error);
    }
  }
  if (int failure = write_and_close(descriptor, bytes); failure != 0) return give_up(failure);
  // Until this rename succeeds the target has not been touched, so each earlier failure leaves the
  // old file whole.
  if (!platform::replace_file(temporary, target, error)) return give_up(error);
  platform::remove_on_signal(nullptr);
  return true;
}

}  // namespace

bool write_output_file(const std::string& out, std::string_view bytes, std::string& problem,
                       const std::string& not_same_as) {
  const std::string name = escaped_name(out);
  platform::OutputPlace place = platform::output_place(out);
  int error = 0;
  switch (place.kind) {
    case platform::OutputPlace::absent: return replace(place.file, nullptr, name, bytes, problem);
    case platform::OutputPlace::regular: {
      std::error_code ec;
      // Compares the files themselves, not their spelling, so "./a.opl" and "a.opl" are recognised
      // as one. If the comparison itself fails, the result is false and the writing goes on.
      if (!not_same_as.empty() && std::filesystem::equivalent(not_same_as, place.file, ec)) {
        problem = "cannot write " + name + ": it is the source file";
        return false;
      }
      return replace(place.file, &place, name, bytes, problem);
    }
    case platform::OutputPlace::folder: problem = "cannot write " + name + ": it is a folder"; return false;
    case platform::OutputPlace::dangling_link:
      problem =
          "cannot write " + name + ": it is a link to " + escaped_name(place.file) + ", which does not exist";
      return false;
    case platform::OutputPlace::open_descriptor: {
      int descriptor = platform::duplicate_output(place.descriptor, error);
      if (descriptor < 0) {
        problem = "cannot write " + name + ": " + reason(error);
        return false;
      }
      return write_in_place(descriptor, name, bytes, problem);
    }
    case platform::OutputPlace::device: {
      int descriptor = platform::open_device(place.file, error);
      if (descriptor < 0) {
        problem = "cannot write " + name + ": " + reason(error);
        return false;
      }
      return write_in_place(descriptor, name, bytes, problem);
    }
    case platform::OutputPlace::failed: break;
  }
  problem = "cannot write " + name + ": " + reason(place.error);
  return false;
}

bool write_standard_output(std::string_view bytes, std::string& problem) {
  int error = 0;
  // write_in_place() closes what it is given; the duplicate keeps the process's own descriptor 1
  // open.
  int descriptor = platform::duplicate_output(1, error);
  if (descriptor < 0) {
    problem = "cannot write standard output: " + reason(error);
    return false;
  }
  return write_in_place(descriptor, "standard output", bytes, problem);
}

}  // namespace kestren
