// Files as descriptors, for the whole-file reader and the output writer
// (files/): where an output name leads, temporary files that a signal
// removes, and reads and writes that report the first failure's error
// number. A call that fails returns -1 (or false) with the error number in
// `error`.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Where a file name that output is to go to leads, decided on the name
// itself first: a link is followed hop by hop, and a link into the process's
// own descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is the open
// descriptor it names, not the file that descriptor has open.
struct OutputPlace {
  enum Kind {
    absent,           // no such name: `file` is to be made
    regular,          // a regular file (through links): `file` is its name
    folder,           // a folder
    open_descriptor,  // one of the process's open descriptors: `descriptor`
    device,           // a device, a FIFO or a socket: `file` is its name
    dangling_link,    // a link to a name that does not exist: `file` is that name
    failed            // it cannot be looked at: `error` says why
  };
  Kind kind = failed;
  std::string file;
  int descriptor = -1;
  int error = 0;
  unsigned mode = 0;  // a regular file's permission bits
  long owner = -1;    // and its owner and group (POSIX; -1 elsewhere)
  long group = -1;
};
OutputPlace output_place(const std::string& path);

// A new file, made only when the name is free, open for writing, with the
// permission bits `mode` (as far as the user's file-creation mask allows;
// on Windows, read-only or not).
int create_file(const std::string& path, unsigned mode, int& error);
// Gives the file `from` the name `to`, replacing a file of that name in one
// step.
bool replace_file(const std::string& from, const std::string& to, int& error);
// Removes a file (a temporary one that is not needed).
void remove_file(const std::string& path);
// Gives an open file the permission bits `mode` (a file created to replace
// another keeps that one's); false when the system refuses.
bool set_mode(int descriptor, unsigned mode, int& error);
// Gives an open file the owner and group of the file it replaces, as far as
// the user may (root may give any; others keep a group they belong to).
// Nothing on Windows, or for -1.
void set_owner(int descriptor, long owner, long group);
// A device, FIFO or socket opened for writing as it is: never made, never
// emptied, and never the controlling terminal of the process because of it.
int open_device(const std::string& path, int& error);
// A duplicate of open descriptor `descriptor` for writing: it writes where
// the original writes, appending where that appends. EBADF when it is not
// open, or not open for writing.
int duplicate_output(int descriptor, int& error);
// True when the open descriptor is a terminal.
bool is_terminal(int descriptor);
// Writes all bytes (a write cut short is taken up again); the error number
// of the first failure, else 0.
int write_descriptor(int descriptor, const char* data, size_t length);
// Closes the descriptor; the error number when closing reported one
// (a delayed write error), else 0.
int close_descriptor(int descriptor);

// Opens a file for reading. With `regular_only` anything that is not a
// regular file is closed again with `not_regular` set (opening it cannot
// block on a FIFO).
int open_for_reading(const std::string& path, bool regular_only, bool& not_regular, int& error);
// Reads up to `length` bytes; the count (0 at the end of the file), or -1.
long long read_descriptor(int descriptor, char* data, size_t length, int& error);

// While a temporary file is being written: SIGINT and SIGTERM (Ctrl+C and
// Ctrl+Break on Windows) remove the file named `path`, then end the process
// as the signal would. Null stops that again. One file at a time.
void remove_on_signal(const char* path);

}  // namespace platform
