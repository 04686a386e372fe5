// Fuzz target: the reader of the device's program files and kestren-text's
// two directions on arbitrary bytes. Whatever the input: a device file is
// read or named as damaged in one line, and never read past its end; one
// that is read gives its text, and that text made a device file gives the
// same text back. The input as a text: made a device file, turned into text
// and made a device file again, it gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "progfile/device_file.h"
#include "progfile/program_text.h"
#include "progfile/text_convert.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool one_line(const std::string& message) {
  return !message.empty() && message.find('\n') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kestren::DeviceFile file;
  const std::string damage = kestren::read_device_file(bytes, file);
  const bool intact = kestren::is_device_program_file(bytes) && damage.empty();

  kestren::ProgramText program;
  std::string problem;
  const bool text_file = !kestren::is_device_program_file(bytes) && !kestren::is_module_file(bytes);
  check(kestren::program_text(bytes, program, problem) == (intact || text_file));
  if (!intact && !text_file) check(one_line(problem));
  if (intact) check(program.text == file.text && program.form == kestren::SourceForm::Device);

  kestren::TextOptions options;
  options.crlf = size % 2 == 1;
  kestren::Conversion text = kestren::device_file_to_text(bytes, options);
  check(text.ok == intact);
  if (text.ok) {
    kestren::Conversion back = kestren::text_to_device_file(text.output);
    check(back.ok);
    kestren::DeviceFile again;
    check(kestren::read_device_file(back.output, again).empty());
    check(again.text == file.text && again.shape == kestren::DeviceFile::Shape::Device);
  } else {
    check(one_line(text.message) && text.output.empty());
  }

  kestren::Conversion device = kestren::text_to_device_file(bytes);
  if (device.ok) {
    kestren::Conversion as_text = kestren::device_file_to_text(device.output, options);
    check(as_text.ok);
    kestren::Conversion again = kestren::text_to_device_file(as_text.output);
    check(again.ok && again.output == device.output);
  } else {
    check(one_line(device.message) && device.output.empty());
  }
  return 0;
}
