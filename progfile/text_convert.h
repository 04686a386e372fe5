// kestren-text's two directions, bytes in and bytes out: a device program
// file to a text file and back. Each undoes the other: a device file made
// text and made a device file again gives its bytes back (in the device's
// shape), and a text made a device file gives its text back.
#pragma once

#include <string>
#include <string_view>

namespace kestren {

struct TextOptions {
  bool crlf = false;          // lines end in CR LF, not LF
  bool plain_spaces = false;  // the editor's non-breaking space as a plain space (not undone)
};

struct Conversion {
  bool ok = false;
  std::string output;   // the file's bytes
  std::string message;  // when not ok: one line, without the file's name
};

// The text of a device program file: UTF-8, lines ended by LF (CR LF), tabs
// kept, the other editor codes spelled as editor_codes.h says. Anything but
// an intact device program file gets a message that says what it is.
Conversion device_file_to_text(std::string_view bytes, const TextOptions& options);

// A device program file, in the device's shape, of a text: UTF-8 text
// character by character into code page 1252 (the spellings of the editor
// codes back to their codes, a byte order mark at the start dropped), a text
// that is not UTF-8 byte for byte; LF and CR LF end a line. A module or a
// device program file is refused, and so is a character the code page has
// no byte for ("line 3, column 7: ...").
Conversion text_to_device_file(std::string_view bytes);

}  // namespace kestren
