// Device-file builder: program files of the device's editor (OPL source and
// headers as the device saves them) from a readable description, intact in
// either shape, or with the damage a test asks for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/module_builder.h"

namespace fixture {

struct DeviceProgram {
  // The text: code page 1252, lines ended by 06.
  std::string text;
  // The device's shape (layout records and three sections after the text)
  // or the shorter one of headers shipped for a PC (an application-id
  // section and two).
  enum class Shape { Device, PcHeader } shape = Shape::Device;
  // The compact length's form (1, 2 or 4 bytes) instead of the shortest.
  std::optional<unsigned> length_bytes;

  // Damage.
  std::optional<uint32_t> uid3, checksum;
  std::optional<uint32_t> table_offset;         // the word at 16
  std::optional<uint32_t> text_length;          // the length as recorded
  std::optional<uint32_t> text_section_offset;  // the table's entry for the text
  std::optional<uint32_t> last_section_offset;  // the table's last entry
  std::optional<size_t> cut_to;                 // bytes kept
  bool converted_as_text = false;               // each byte above 127 as EF BF BD

  Bytes build() const;
};

// Text lines as a device file's text: each line ended by 06.
std::string device_text(std::initializer_list<std::string> lines);

// Device files that seed the fuzzers: programs and headers of both shapes,
// each length form, the editor's codes, and damaged ones. `program` is set
// for those that translate (a PROC in an intact file).
struct DeviceSample {
  std::string name;
  Bytes bytes;
  bool program = false;
};
std::vector<DeviceSample> device_samples();

}  // namespace fixture
