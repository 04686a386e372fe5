// The few things the tool needs that the C++ standard library does not
// offer: 64-bit positions on a std::FILE, standard output in binary mode,
// standard descriptors that stay taken, writes that wait out a full
// non-blocking output, anonymous temporary files in the user's temporary
// folder, files found from the executable's own location, and telling
// whether the input is the file the listing goes to. Everything else keeps
// to the standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

// Absolute seek with a 64-bit position (std::fseek takes a long, which is
// 32-bit on Windows). False when the stream cannot seek.
bool seek(std::FILE* file, uint64_t position);
// Seeks to the end and gives the file's size; false when the stream cannot
// seek (a pipe).
bool seek_end(std::FILE* file, uint64_t& size);
// Reads up to `length` bytes at an absolute position, as few calls as the
// platform needs; returns how many were read. Fewer at the end of the file;
// `error` is set to the error number when a read failed, else to 0.
size_t read_at(std::FILE* file, uint64_t position, void* data, size_t length, int& error);

// Standard input, output and error in binary mode, so that the bytes read
// and the listing's and the messages' bytes are the same on every platform
// (a line end stays one byte).
void binary_output();
// Standard input in binary mode (a module or a source read from a pipe).
void binary_input();

// Called first thing: a standard input, output or error that the process
// was started without gets a placeholder that cannot be used in its
// direction (writing to a missing standard output fails with "Bad file
// descriptor"), so that no file the program opens later takes its number
// and is mistaken for it.
void hold_standard_descriptors();

// After a write to standard output failed with `error`: when the output is
// only full for now (a non-blocking pipe whose reader is slow), waits until it
// can take more and returns true; false for a real error.
bool wait_for_output(int error);

// Writes all `length` bytes to `stream` (standard output or standard error,
// unbuffered): a write cut short by a signal, or by a non-blocking output
// that is full for now, is taken up again once the output can take more.
// Returns 0, or the error number of a write that failed for good.
int write_all(std::FILE* stream, const char* data, size_t length);

// A new temporary file, open for reading and writing in binary mode, in the
// folder the environment names for them (TMPDIR on POSIX, else /tmp; TMP or
// TEMP on Windows). It has no name that outlives it: it is gone when closed,
// however the process ends. `folder` is set to the folder it was made in or
// tried; nullptr with errno set when it cannot be made.
std::FILE* temporary_file(std::string& folder);

// Opens `relative` (a path with '/' separators) taken from the folder that
// holds the running program's executable file, as std::fopen does with
// `mode`; null when it cannot be opened or the platform cannot tell where
// the executable is. Links to the executable are followed first, so the
// folder is the one of the installation.
std::FILE* open_from_executable(const char* relative, const char* mode);

// True when standard output is a regular file and the same file as `input`,
// where the platform can tell: writing the listing there would feed it back
// into what is being read.
bool output_is(std::FILE* input);

}  // namespace platform
