// Device-file builder.
#include "kit/device_builder.h"

#include "objfile/uid_checksum.h"
#include "progfile/device_file.h"

namespace fixture {

// Each optional field replaces one computed value and leaves the others computed, so that a sample
// can be wrong in one chosen place. The table's offset is written ahead of the text, so the sizes
// are worked out first.
Bytes DeviceProgram::build() const {
  const size_t length = text.size();
  // The low bits of the length mark its form (0, 01 or 011) and leave 7, 14 or 29 bits for the
  // number: 127 fits one byte, 128 needs two.
  unsigned form = length_bytes.value_or(length < 128 ? 1 : length < 16384 ? 2 : 4);
  // 36 is 16 bytes of ids and checksum, 4 of table offset and 16 fixed bytes; a 65-byte text ends
  // at 36 + 1 + 65 = 102.
  const size_t end = 36 + form + length;
  Writer w;
  w.u32(0x10000037).u32(0x1000006D).u32(uid3.value_or(0x10000085));
  w.u32(checksum.value_or(kestren::uid_checksum(0x10000037, 0x1000006D, uid3.value_or(0x10000085))));
  const size_t table = shape == Shape::Device ? end + 166 : end + 5;
  w.u32(table_offset.value_or(static_cast<uint32_t>(table)));
  w.raw(hex("5C 00 00 10 63 00 00 10 00 00 00 00 64 00 00 10"));
  uint32_t recorded = text_length.value_or(static_cast<uint32_t>(length));
  if (form == 1) {
    w.u8(recorded << 1);
  } else if (form == 2) {
    w.u16(recorded << 2 | 1);
  } else {
    w.u32(recorded << 3 | 3);
  }
  w.data.insert(w.data.end(), text.begin(), text.end());
  uint32_t text_at = text_section_offset.value_or(20);
  if (shape == Shape::Device) {
    // The writer's 191 bytes after the text, their four offsets set for
    // this text's end.
    std::string written = kestren::write_device_file(text);
    Bytes after(written.end() - 191, written.end());
    Writer tail;
    tail.raw(after);
    // Positions count from the start of the tail, values from the start of the file. A forced
    // length form moves `end`, so the copied offsets cannot be kept.
    tail.patch32(65, static_cast<uint32_t>(end));
    tail.patch32(112, static_cast<uint32_t>(end + 8));
    tail.patch32(171, text_at);
    tail.patch32(179, static_cast<uint32_t>(end + 16));
    tail.patch32(187, last_section_offset.value_or(static_cast<uint32_t>(end + 151)));
    w.raw(tail.data);
  } else {
    w.raw(hex("85 00 00 10 02"));  // the application-id section
    w.u8(4).u32(0x10000085).u32(text_at).u32(0x10000089);
    w.u32(last_section_offset.value_or(static_cast<uint32_t>(end)));
  }
  Bytes bytes = std::move(w.data);
  // The replacement comes after all offsets and the checksum are written, so they still describe
  // the shorter file.
  if (converted_as_text) {
    Bytes replaced;
    for (uint8_t b : bytes) {
      if (b < 0x80) {
        replaced.push_back(b);
      } else {
        replaced.insert(replaced.end(), {0xEF, 0xBF, 0xBD});
      }
    }
    bytes = std::move(replaced);
  }
  if (cut_to && *cut_to < bytes.size()) bytes.resize(*cut_to);
  return bytes;
}

std::string device_text(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + '\x06';
  return text;
}

std::vector<DeviceSample> device_samples() {
  const std::string hello = device_text(
      {"PROC main:", "\tLOCAL a$(20)", "\ta$=\"caf\xE9\x10\x07\"\x10:\x10PRINT a$,KTwo%", "\tGET", "ENDP"});
  const std::string header =
      device_text({"rem Two.oph", "CONST KTwo%=2", "CONST\x10KName$=\"x\"", "DECLARE OPX XOPX,&10001234,$100",
                   "\tXf%:(a%) : 1", "END DECLARE"});
  // 715 lines of 28 bytes make 20020, past 16383, so this sample takes the four-byte length.
  std::string long_text;
  while (long_text.size() < 20000) long_text += "rem a line of a long header\x06";
  std::string codes;
  for (int b = 0; b < 32; ++b)
    if (b != 6) codes.push_back(static_cast<char>(b));
  codes += "\x06";
  std::vector<DeviceSample> samples;
  auto add = [&](const std::string& name, const DeviceProgram& p, bool program = false) {
    samples.push_back({name, p.build(), program});
  };
  // One `p` serves many samples and keeps its settings from one add to the next, so a field must
  // be reset before a sample that needs its default.
  DeviceProgram p;
  p.text = hello;
  add("hello.opl", p, true);
  p.text = device_text({"INCLUDE \"Two.oph\"", "PROC main:", "\tPRINT KTwo%,Xf%:(1)", "ENDP"});
  add("includes.opl", p, true);
  p.text = header;
  add("two.oph", p);
  p.shape = DeviceProgram::Shape::PcHeader;
  add("two_pc.oxh", p);
  p.shape = DeviceProgram::Shape::Device;
  p.text = long_text;
  add("long.oph", p);
  p.text = codes;
  add("codes.opl", p);
  p.text = "";
  add("empty.opl", p);
  p.text = hello;
  p.length_bytes = 4;
  add("four_byte_length.opl", p, true);
  p = DeviceProgram();
  p.text = hello;
  p.checksum = 0;
  add("damaged_checksum.opl", p);
  p.checksum.reset();
  p.converted_as_text = true;
  add("damaged_converted.opl", p);
  p.converted_as_text = false;
  p.text_length = 1000;
  // 1000 does not fit the one-byte form that the short text would choose; in two bytes it is
  // stored as 1000 * 4 + 1 = 4001.
  p.length_bytes = 2;
  add("damaged_length.opl", p);
  p = DeviceProgram();
  p.text = hello;
  p.cut_to = 60;
  add("damaged_cut.opl", p);
  return samples;
}

}  // namespace fixture
