// The device's program files: OPL source and headers (.opl, .oph, .oxh) as
// the device's program editor saves them, a file store of sections:
//
//   0    UIDs 10000037 1000006D 10000085 and their checksum (as a module's)
//   16   offset of the section table
//   20   the text section: 16 fixed bytes, the text's length in a compact
//        form (1, 2 or 4 bytes), the text (code page 1252, 06 ends a line)
//   then the device's shape: 166 bytes of layout records and the section
//        table (text, page layout and application-id sections); or the
//        shape of headers shipped for a PC: a 5-byte application-id
//        section and the table (text and application-id sections)
//
// The section table is a byte holding twice the number of entries, then per
// entry a section UID and its file offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "objfile/uids.h"

namespace kestren {

// The first two UIDs are a device program file's (what follows may still
// be damaged).
bool is_device_program_file(std::string_view bytes);
// Those two UIDs as messages name them ("10000037 1000006D").
std::string device_program_uids();
// A module: the first UID a module's and the second an .opo's or an .app's,
// or a Series 3 module's signature.
bool is_module_file(std::string_view bytes);

struct DeviceFile {
  enum class Shape { Device, PcHeader, Other };
  std::string text;  // code page 1252, lines ended by 06
  Shape shape = Shape::Other;
  unsigned length_bytes = 0;  // 1, 2 or 4: the compact length's form
};

// Reads a device program file. Empty on success; otherwise what is wrong
// with it, as the end of the message "FILE: a damaged device program file:
// WHAT" ("the checksum is wrong (was it converted as text?)"). Nothing is
// read past the end of `bytes`.
std::string read_device_file(std::string_view bytes, DeviceFile& file);

// Largest text a device program file holds (the compact length's 4-byte
// form).
constexpr size_t kMaxDeviceText = (size_t{1} << 29) - 1;

// A device program file in the device's shape, byte for byte as the device
// writes it, holding `text` (code page 1252, lines ended by 06). The text
// must not be longer than kMaxDeviceText.
std::string write_device_file(std::string_view text);

}  // namespace kestren
