// The translator's entry point: parse, check, generate, write.
#include "translate/translate.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "files/read_file.h"
#include "objfile/module.h"
#include "objfile/module_writer.h"
#include "objfile/target.h"
#include "objfile/uid_checksum.h"
#include "objfile/uids.h"
#include "optable/opsource.h"
#include "progfile/program_text.h"
#include "translate/checker.h"
#include "translate/codegen.h"
#include "translate/diagnostics.h"
#include "translate/lexer.h"
#include "translate/parser.h"

namespace kestren {
namespace {

namespace fs = std::filesystem;

// One part of a path in `folder`: as written, or else the entry whose name
// is the same but for case, as on the device. A folder for all parts but
// the last, a file for the last.
bool find_part(const fs::path& folder, const std::string& part, bool last, fs::path& found) {
  std::error_code ec;
  fs::path direct = folder / part;
  if (last ? fs::is_regular_file(direct, ec) : fs::is_directory(direct, ec)) {
    found = direct;
    return true;
  }
  std::string wanted = tran::upper(part);
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (tran::upper(it->path().filename().string()) != wanted) continue;
    if (last ? it->is_regular_file(ec) : it->is_directory(ec)) {
      found = folder / it->path().filename();
      return true;
    }
  }
  return false;
}

// `parts` (a relative path, split) under `folder`.
bool find_in(const fs::path& folder, const std::vector<std::string>& parts, fs::path& found) {
  fs::path at = folder;
  for (size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    if (!last && (parts[i] == "." || parts[i] == "..")) {
      at /= parts[i];
      continue;
    }
    fs::path next;
    if (!find_part(at, parts[i], last, next)) return false;
    at = next;
  }
  found = at;
  return !parts.empty();
}

// The parts of a name as written in INCLUDE, split at '\' and '/'.
std::vector<std::string> split_path(const std::string& name) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : name) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

SourceMessage::Note note_of(const tran::Diagnostics& d, const tran::Note& n, bool quoted) {
  SourceMessage::Note out;
  out.file = d.file_name(n.at.file);
  out.line = n.at.line;
  out.column = n.at.column;
  out.message = n.message;
  out.quoted = quoted;
  if (quoted) out.source_line = std::string(d.line_text(n.at));
  return out;
}

std::vector<SourceMessage> messages_of(const tran::Diagnostics& d, bool warnings_are_errors) {
  std::vector<SourceMessage> out;
  auto add = [&](const tran::Diagnostics::Entry& e, const char* severity) {
    SourceMessage m;
    m.severity = severity;
    m.file = d.file_name(e.at.file);
    m.line = e.at.line;
    m.column = e.at.column;
    m.message = e.message;
    m.warning = e.warning;
    m.source_line = std::string(d.line_text(e.at));
    for (const tran::Note& n : e.notes) m.notes.push_back(note_of(d, n, true));
    for (const tran::Position& include : d.include_chain(e.at.file)) {
      SourceMessage::Note n = note_of(d, tran::Note{include, ""}, false);
      n.message = "in the file included from " + n.file + ":" + std::to_string(n.line);
      m.notes.push_back(std::move(n));
    }
    out.push_back(std::move(m));
  };
  for (const tran::Diagnostics::Entry& e : d.errors()) add(e, "error");
  for (const tran::Diagnostics::Entry& e : d.warnings()) add(e, warnings_are_errors ? "error" : "warning");
  return out;
}

}  // namespace

TranslateResult translate(std::string_view source, const TranslateOptions& options) {
  TranslateResult result;
  tran::Diagnostics diagnostics;
  diagnostics.add_file(options.file_name);
  diagnostics.set_limit(options.max_errors);
  diagnostics.set_no_warnings(options.no_warnings);
  for (const auto& [name, on] : options.warnings) diagnostics.set_warning(name, on);
  const Target& target = *options.target;
  // The rows as the target's modules have them (Series 3: words are
  // integers, and rows of its own).
  const OpSourceTable& table = OpSourceTable::builtin_for(static_cast<unsigned>(target.layout));
  // The rows the code generator writes, found once for the whole module.
  const tran::OpcodeRows rows(table);
  // The source and its INCLUDE files together are bounded as each one is.
  ReadBudget budget;
  budget.left -= source.size() < budget.left ? source.size() : budget.left;

  // A device program file is read as its text; a damaged one, or a module
  // given as source, is the only error.
  ProgramText main;
  std::string damage;
  if (!program_text(source, main, damage)) {
    result.errors.push_back(options.file_name + ": " + damage);
    SourceMessage message;
    message.severity = "error";
    message.file = options.file_name;
    message.message = damage;
    result.messages.push_back(std::move(message));
    return result;
  }

  tran::IncludeLoader loader = [&](const std::string& name, const std::string& from, ProgramText& text,
                                   std::string& file_name, std::string& problem) {
    if (options.include) {
      std::string bytes;
      return options.include(name, bytes, file_name) && program_text(bytes, text, problem);
    }
    // Looked for: a path that exists as written; a relative path (lib/x.oph)
    // in each folder; then the last part alone in each folder, so that a
    // name with a device folder ("C:\System\OPL\x.oph") is found too.
    std::vector<fs::path> folders = {fs::path(from).parent_path(), fs::path(options.file_name).parent_path()};
    for (const std::string& dir : options.include_dirs) folders.emplace_back(dir);
    std::vector<std::string> parts = split_path(name);
    bool device = name.size() >= 2 && name[1] == ':';
    bool rooted = !name.empty() && (name[0] == '\\' || name[0] == '/');
    std::error_code ec;
    fs::path found;
    bool ok = fs::path(name).is_absolute() && fs::is_regular_file(fs::path(name), ec);
    if (ok) found = fs::path(name);
    if (!ok && parts.size() > 1 && !device && !rooted)
      for (const fs::path& folder : folders)
        if ((ok = find_in(folder, parts, found))) break;
    if (!ok && !parts.empty())
      for (const fs::path& folder : folders)
        if ((ok = find_in(folder, {parts.back()}, found))) break;
    if (!ok) {
      problem = "no such file in the source's folder or the -I folders";
      return false;
    }
    if (!read_program_file(found.string(), text, problem, &budget)) return false;
    file_name = found.string();
    return true;
  };

  // Each procedure is checked and generated as soon as it is read; the
  // module's header fields follow once the whole source is read.
  tran::ModuleChecker checker(table, diagnostics, target);
  Module module;
  auto sink = [&](tran::ModuleSyntax& syntax, const tran::ModuleItem& item) {
    if (diagnostics.full()) return;
    if (syntax.missing_include) checker.include_missing();
    if (item.kind != tran::ModuleItem::Kind::Procedure) {
      checker.declaration(syntax, item);
      return;
    }
    tran::ProcedureSyntax& p = syntax.procedures[item.index];
    tran::ProcedureInfo info;
    checker.procedure(p, info);
    // After an error the code is not needed, only the messages.
    if (!diagnostics.empty()) return;
    module.procedures.emplace_back();
    tran::generate_procedure(p, info, rows, diagnostics, module.procedures.back(),
                             static_cast<uint32_t>(module.procedures.size() - 1), result.statements);
  };
  tran::ParseSettings settings;
  settings.detect_utf8 = options.charset == TranslateOptions::Charset::Detect;
  settings.dependencies = &result.dependencies;
  tran::ModuleSyntax syntax =
      tran::parse_module(std::move(main.text), main.form, table, diagnostics, loader, sink, settings);
  checker.finish();
  // What a Series 3 module has no room for.
  if (!target.opx) {
    for (const tran::OpxSyntax& o : syntax.opx)
      diagnostics.error(o.at, "DECLARE OPX does not exist for the target " + std::string(target.name));
  }
  if (target.layout != Layout::er5 && syntax.app_uid)
    diagnostics.error(syntax.app_at, "APP does not exist for the target " + std::string(target.name));
  if (diagnostics.empty() && syntax.procedures.empty())
    diagnostics.error(tran::Position{0, 1, 1}, "no procedure: a module needs at least one PROC");

  std::string path = options.recorded_path.empty() && options.path_from_file_name ? options.file_name
                                                                                  : options.recorded_path;
  if (path.size() > 255)
    diagnostics.error(tran::Position{0, 1, 1}, "the recorded path is longer than 255 bytes");

  // -Werror: a warning stops the module as an error does.
  auto failed = [&] {
    return !diagnostics.empty() || (options.warnings_are_errors && !diagnostics.warnings().empty());
  };
  if (!failed()) {
    module.layout = target.layout;
    result.application = syntax.app_uid.has_value();
    if (target.layout == Layout::series3) {
      module.first.format_version = series3_format_version;
      module.second.has_debug_flag = false;
    } else {
      module.first.uid1 = kUidObject;
      module.first.uid2 = result.application ? kUidApp : kUidOpo;
      module.first.uid3 = result.application ? *syntax.app_uid : kUidOpl;
      module.first.checksum = uid_checksum(module.first.uid1, module.first.uid2, module.first.uid3);
      module.second.uid4 = kUidOpl;
    }
    module.second.translator = target.translator;
    module.second.runtime = target.translator;
    module.path = path;
    module.has_opx_table = !syntax.opx.empty();
    for (const tran::OpxSyntax& o : syntax.opx) module.opx.push_back(Opx{o.name, o.uid, o.version});
  }
  if (!failed()) {
    try {
      result.module = lay_out_and_write(module);
      result.records = std::move(module);
    } catch (const std::invalid_argument& e) {
      diagnostics.error(tran::Position{0, 1, 1}, std::string("the module cannot be written: ") + e.what());
    }
  }
  result.errors = diagnostics.lines();
  result.warnings = diagnostics.warning_lines();
  result.messages = messages_of(diagnostics, options.warnings_are_errors);
  if (options.warnings_are_errors)
    result.errors.insert(result.errors.end(), result.warnings.begin(), result.warnings.end());
  if (!result.errors.empty()) {
    result.module.clear();
    result.statements.clear();
  }
  return result;
}

}  // namespace kestren
