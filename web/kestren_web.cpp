// The page's calls into the core library: the three programs' work in
// process, on files the page holds in memory, each result given back as one
// JSON text. Every string in it is a byte string: each byte of the module,
// the listing or the source is the character of that code (U+0000 to
// U+00FF), so that the page shows and gives back the very bytes the
// command-line programs write.
//
//   kestren_list(bytes, size, name)     the listing of a module (kestren)
//                                       and its procedures' header figures
//   kestren_source(bytes, size, name)   its source (kestren-src, checked:
//                                       UTF-8)
//   kestren_translate(text, size, name, path)
//                                       kestren-tran on a source, -p path
//   kestren_text(bytes, size)           a file that is not a module: a device
//                                       program file's text (kestren-text),
//                                       or what the file is
//   kestren_device(text, size)          the device program file of a text
//                                       (kestren-text --device)
//   kestren_add_header(name, bytes, size), kestren_clear_headers()
//                                       the folder the page gives as -I
//   kestren_result_size()               the length of the last result
//
// The headers are files in the folder kHeaders of the WebAssembly module's
// own file system (in memory), searched as the programs search an -I folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "objfile/module.h"
#include "objfile/uids.h"
#include "optable/builtin_tables.h"
#include "optable/optable.h"
#include "optable/vocabulary.h"
#include "output/error.h"
#include "output/sink.h"
#include "progfile/program_text.h"
#include "progfile/text_convert.h"
#include "reader/records.h"
#include "reader/run.h"
#include "source/rebuild.h"
#include "translate/messages.h"
#include "translate/translate.h"
#include "verify/checked_source.h"

namespace {

const char kHeaders[] = "/headers";

std::string result;

// ---- JSON ------------------------------------------------------------------

void add_string(std::string& out, std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  out += '"';
  for (unsigned char c : bytes) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          out += "\\u00";
          out += digits[c >> 4];
          out += digits[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void add_key(std::string& out, const char* key) {
  if (out.back() != '{') out += ',';
  out += '"';
  out += key;
  out += "\":";
}

void add(std::string& out, const char* key, std::string_view text) {
  add_key(out, key);
  add_string(out, text);
}

void add(std::string& out, const char* key, int64_t number) {
  add_key(out, key);
  out += std::to_string(number);
}

void add_bool(std::string& out, const char* key, bool value) {
  add_key(out, key);
  out += value ? "true" : "false";
}

void add_lines(std::string& out, const char* key, const std::vector<std::string>& lines) {
  add_key(out, key);
  out += '[';
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) out += ',';
    add_string(out, lines[i]);
  }
  out += ']';
}

// Each span as [procedure, line, column, end column, code from, code to].
void add_spans(std::string& out, const std::vector<kestren::StatementSpan>& spans) {
  add_key(out, "statements");
  out += '[';
  for (size_t i = 0; i < spans.size(); ++i) {
    const kestren::StatementSpan& s = spans[i];
    if (i != 0) out += ',';
    out += '[' + std::to_string(s.procedure) + ',' + std::to_string(s.line) + ',' + std::to_string(s.column) +
           ',' + std::to_string(s.end_column) + ',' + std::to_string(s.code_from) + ',' +
           std::to_string(s.code_to) + ']';
  }
  out += ']';
}

// The parameter types as the source writes them, the first one first.
std::string parameter_types(const kestren::Procedure& p) {
  std::string types;
  for (auto it = p.parameter_types.rbegin(); it != p.parameter_types.rend(); ++it) {
    // Each type by its suffix, a float's (none) as a space; '?' for a code
    // no type has.
    unsigned code = *it & 0x7F;
    const char* suffix = code < 4 ? kestren::type_suffix(static_cast<kestren::ValueType>(code)) : "?";
    types += *suffix ? *suffix : ' ';
  }
  return types;
}

// The module's records the page shows: its path and kind, and each
// procedure's header figures.
void add_module(std::string& out, const kestren::Module& module) {
  add_key(out, "module");
  out += '{';
  add(out, "path", module.path);
  add_bool(out, "application", module.first.uid2 == kestren::kUidApp);
  add_key(out, "procedures");
  out += '[';
  for (size_t i = 0; i < module.procedures.size(); ++i) {
    const kestren::Procedure& p = module.procedures[i];
    if (i != 0) out += ',';
    out += '{';
    add(out, "name", p.name);
    add(out, "line", p.line);
    add(out, "frame_size", p.frame_size);
    add(out, "code_length", p.code_length);
    add(out, "stack_depth", p.stack_depth);
    add(out, "parameters", parameter_types(p));
    add(out, "globals", static_cast<int64_t>(p.globals.size()));
    add(out, "calls", static_cast<int64_t>(p.calls.size()));
    add(out, "externals", static_cast<int64_t>(p.externals.size()));
    out += '}';
  }
  out += "]}";
}

std::vector<std::string> header_folders() {
  std::error_code error;
  if (std::filesystem::is_directory(kHeaders, error)) return {kHeaders};
  return {};
}

// ---- The programs' work ------------------------------------------------------

// kestren: the listing, with the built-in table, and the module's records
// for the procedure list.
void list_part(std::span<const uint8_t> bytes, const std::string& name) {
  static const kestren::OpTable table = kestren::table_from_text(kestren::builtin_oplcmd_tab());
  std::string out = "{";
  kestren::StringSink sink;
  kestren::Outcome outcome = kestren::list_module(bytes, name, table, sink);
  add_key(out, "listing");
  out += '{';
  add(out, "status", outcome.status);
  add(out, "message", outcome.message);
  add(out, "text", sink.text);
  // The mnemonics whose operand is a code offset (a jump) or a table of
  // them, as the table says: the page links them to their targets.
  std::vector<std::string> jumps;
  for (unsigned i = 0; i < table.size(); ++i) {
    const kestren::INSTR& entry = table[i];
    if (entry.param == 7 || entry.param == 11 || entry.param == 14)
      jumps.emplace_back(entry.mnemonic, entry.length);
  }
  add_lines(out, "jumps", jumps);
  out += '}';
  try {
    add_module(out, kestren::read_module(bytes, name));
  } catch (const kestren::Error&) {
    // kestren-src's part says why.
  }
  out += '}';
  result = std::move(out);
}

// Each problem as [procedure index, code offset or -1 for a header field].
void add_places(std::string& out, const char* key, const std::vector<kestren::SourceProblem>& list,
                const kestren::Module& module) {
  add_key(out, key);
  out += '[';
  bool first = true;
  for (const kestren::SourceProblem& p : list) {
    for (size_t i = 0; i < module.procedures.size(); ++i) {
      if (module.procedures[i].name != p.procedure) continue;
      if (!first) out += ',';
      first = false;
      out += '[' + std::to_string(i) + ',' + (p.at_code ? std::to_string(p.offset) : std::string("-1")) + ']';
      break;
    }
  }
  out += ']';
}

// kestren-src: the source and standard error's lines.
void source_part(std::span<const uint8_t> bytes, const std::string& name) {
  std::string out = "{";
  add_key(out, "source");
  out += '{';
  try {
    kestren::Module module = kestren::read_module(bytes, name);
    kestren::SourceOptions options;
    options.include_dirs = header_folders();
    options.app_name = std::filesystem::path(name).stem().string();
    options.file = bytes;
    // As kestren-src: the source translated and compared before it is
    // shown.
    kestren::CheckedSource checked = kestren::checked_source(module, options);
    const kestren::SourceReport& report = checked.report;
    add(out, "status", report.status());
    add(out, "text", checked.text);
    add_lines(out, "messages", kestren::report_lines(name, report));
    add_spans(out, report.statements);
    // The procedures that did not come out whole (status 2), and another
    // translator's differences (status 3), by index.
    add_places(out, "problems", report.problems, module);
    add_places(out, "foreign", report.foreign, module);
    out += '}';
  } catch (const kestren::Error& e) {
    add(out, "status", 1);
    add(out, "text", "");
    add_lines(out, "messages", {e.what()});
    out += '}';
  }
  out += '}';
  result = std::move(out);
}

void translate_source(std::string_view text, const std::string& name, const std::string& path) {
  kestren::TranslateOptions options;
  options.file_name = name;
  options.include_dirs = header_folders();
  options.recorded_path = path;
  kestren::TranslateResult translated = kestren::translate(text, options);
  std::string out = "{";
  add(out, "status", translated.ok() ? 0 : 1);
  // The messages as the command line writes them (its text form, without
  // colours), each with the place it is about.
  add_key(out, "messages");
  out += '[';
  for (size_t i = 0; i < translated.messages.size(); ++i) {
    const kestren::SourceMessage& m = translated.messages[i];
    if (i != 0) out += ',';
    out += '{';
    add(out, "severity", m.severity);
    add(out, "file", m.file);
    add(out, "line", m.line);
    add(out, "text", kestren::format_message(m, false));
    out += '}';
  }
  out += ']';
  add_bool(out, "application", translated.application);
  add(out, "bytes",
      std::string_view(reinterpret_cast<const char*>(translated.module.data()), translated.module.size()));
  add_spans(out, translated.statements);
  if (translated.ok()) add_module(out, translated.records);
  out += '}';
  result = std::move(out);
}

// kestren-text's conversions: {"status", "text" or "bytes", "message"}.
void converted(const kestren::Conversion& conversion, const char* key, const char* kind) {
  std::string out = "{";
  add(out, "status", conversion.ok ? 0 : 1);
  add(out, "kind", kind);
  add(out, key, conversion.output);
  add(out, "message", conversion.message);
  out += '}';
  result = std::move(out);
}

void text_of(std::string_view bytes) {
  switch (kestren::file_kind(bytes)) {
    case kestren::FileKind::DeviceProgram:
      return converted(kestren::device_file_to_text(bytes, {}), "text", "device");
    case kestren::FileKind::Text:
      return converted(kestren::Conversion{true, std::string(bytes), ""}, "text", "text");
    default: return converted(kestren::Conversion{false, "", kestren::what_file_is(bytes)}, "text", "other");
  }
}

// A result that says the call itself failed.
void failed(const char* what) {
  result = "{\"failure\":";
  add_string(result, what);
  result += '}';
}

}  // namespace

extern "C" {

const char* kestren_list(const uint8_t* bytes, size_t size, const char* name) {
  try {
    list_part(std::span<const uint8_t>(bytes, size), name);
  } catch (const std::bad_alloc&) {
    failed("Out of memory");
  }
  return result.c_str();
}

const char* kestren_source(const uint8_t* bytes, size_t size, const char* name) {
  try {
    source_part(std::span<const uint8_t>(bytes, size), name);
  } catch (const std::bad_alloc&) {
    failed("Out of memory");
  }
  return result.c_str();
}

const char* kestren_translate(const char* text, size_t size, const char* name, const char* path) {
  try {
    translate_source(std::string_view(text, size), name, path);
  } catch (const std::bad_alloc&) {
    failed("Out of memory");
  }
  return result.c_str();
}

const char* kestren_text(const uint8_t* bytes, size_t size) {
  try {
    text_of(std::string_view(reinterpret_cast<const char*>(bytes), size));
  } catch (const std::bad_alloc&) {
    failed("Out of memory");
  }
  return result.c_str();
}

const char* kestren_device(const char* text, size_t size) {
  try {
    converted(kestren::text_to_device_file(std::string_view(text, size)), "bytes", "device");
  } catch (const std::bad_alloc&) {
    failed("Out of memory");
  }
  return result.c_str();
}

size_t kestren_result_size() { return result.size(); }

// 0 when the header was stored, else 1.
int kestren_add_header(const char* name, const uint8_t* bytes, size_t size) {
  std::error_code error;
  std::filesystem::create_directories(kHeaders, error);
  std::string file = std::filesystem::path(name).filename().string();
  if (file.empty() || file == "." || file == "..") return 1;
  std::ofstream out(std::string(kHeaders) + "/" + file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  return out.good() ? 0 : 1;
}

void kestren_clear_headers() {
  std::error_code error;
  std::filesystem::remove_all(kHeaders, error);
}

}  // extern "C"
