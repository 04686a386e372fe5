// Source and header files in either form.
#include "progfile/program_text.h"

#include "progfile/device_file.h"
#include "progfile/editor_codes.h"

namespace kestren {

// Turns the bytes of a source or header into text and lines, whichever form the file has, and
// names a file's kind for messages. A file passes through the module and damage checks into a text
// tagged with its form, and the later steps that split lines and replace the non-breaking space
// depend on that tag. A refused file sets `problem` and leaves `text` as it was. Plain text is
// taken unchanged; converting UTF-8 to the code page is a separate call.
bool program_text(std::string_view bytes, ProgramText& text, std::string& problem) {
  if (is_module_file(bytes)) {
    problem = what_file_is(bytes);
    return false;
  }
  if (!is_device_program_file(bytes)) {
    text.text.assign(bytes);
    text.form = SourceForm::Text;
    return true;
  }
  DeviceFile file;
  std::string damage = read_device_file(bytes, file);
  if (!damage.empty()) {
    problem = "a damaged device program file: " + damage;
    return false;
  }
  text.text = std::move(file.text);
  text.form = SourceForm::Device;
  return true;
}

FileKind file_kind(std::string_view bytes) {
  if (is_device_program_file(bytes)) return FileKind::DeviceProgram;
  if (is_module_file(bytes)) return FileKind::Module;
  // Text: no control byte but the ones text files hold.
  for (char c : bytes) {
    unsigned byte = static_cast<unsigned char>(c);
    // An empty file passes as Text. program_text does not use this scan, so a file judged Other
    // here can still be read as text there.
    if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\x1a' &&
        byte != kDeviceNonBreakingSpace)
      return FileKind::Other;
  }
  return FileKind::Text;
}

std::string what_file_is(std::string_view bytes) {
  switch (file_kind(bytes)) {
    case FileKind::Module:
      return "an OPL module: list it with kestren, or rebuild its source with kestren-src";
    case FileKind::DeviceProgram: {
      DeviceFile file;
      // file_kind goes by the first two UIDs alone, so the whole file is read here to learn
      // whether it is intact.
      std::string damage = read_device_file(bytes, file);
      if (!damage.empty()) return "a damaged device program file: " + damage;
      return "a device program file (OPL source as the device's editor saves it): write its text with "
             "kestren-text, or translate it with kestren-tran";
    }
    case FileKind::Text:
      return "OPL source text: translate it with kestren-tran, or make a device program file of it with "
             "kestren-text --device";
    case FileKind::Other: break;
  }
  return "";
}

std::string utf8_source_to_cp1252(std::string_view text, std::vector<Unconvertible>& unconvertible) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    // A run of ASCII is the same bytes in the code page (a spelled editor
    // code starts with a byte above it).
    size_t run = at;
    while (run < text.size() && static_cast<unsigned char>(text[run]) < 0x80) ++run;
    if (run != at) {
      out.append(text.substr(at, run - at));
      at = run;
      continue;
    }
    uint8_t code;
    // Tried before the conversion, which would make '?' of a spelling: U+237D stays as its three
    // bytes E2 8D BD in the output.
    if (size_t spelled = spelled_editor_code_at(text, at, code); spelled != 0) {
      out.append(text.substr(at, spelled));
      at += spelled;
      continue;
    }
    at += append_cp1252(text, at, out, unconvertible);
  }
  return out;
}

bool read_program_file(const std::string& path, ProgramText& text, std::string& problem, ReadBudget* budget) {
  std::string bytes;
  // A failed read stops here, so `problem` keeps the reader's message.
  return read_whole_file(path, bytes, FileKinds::regular_only, problem, budget) &&
         program_text(bytes, text, problem);
}

std::vector<std::string_view> program_lines(const ProgramText& text) {
  std::vector<std::string_view> lines;
  std::string_view rest = text.text;
  const char end = text.form == SourceForm::Device ? static_cast<char>(kDeviceLineEnd) : '\n';
  while (!rest.empty()) {
    size_t at = rest.find(end);
    // The lines are views into `text`, which must outlive them. With no line end left, `at` is
    // npos and this takes all the rest.
    std::string_view line = rest.substr(0, at);
    if (text.form == SourceForm::Text && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (at == std::string_view::npos) break;
    // A line end at the very end adds no empty line: "a\nb\n" gives two lines, "a\n\nb" three.
    rest.remove_prefix(at + 1);
  }
  return lines;
}

}  // namespace kestren

namespace kestren {

std::string spaced_line(std::string_view line, SourceForm form) {
  std::string out;
  out.reserve(line.size());
  for (size_t at = 0; at < line.size();) {
    uint8_t code = 0;
    // A spelling's three bytes become one space, so columns after it shift. The raw byte 10 is
    // replaced in either form.
    size_t length = form == SourceForm::Text ? spelled_editor_code_at(line, at, code) : 0;
    if (length == 0) {
      length = 1;
      code = static_cast<uint8_t>(line[at]);
    }
    if (code == kDeviceNonBreakingSpace) {
      out.push_back(' ');
    } else {
      out.append(line.substr(at, length));
    }
    at += length;
  }
  return out;
}

}  // namespace kestren
