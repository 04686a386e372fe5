// The translator's entry point: parse, check, generate, write.
#include "translate/translate.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "objfile/module.h"
#include "objfile/module_writer.h"
#include "objfile/uid_checksum.h"
#include "optable/opsource.h"
#include "translate/checker.h"
#include "translate/codegen.h"
#include "translate/diagnostics.h"
#include "translate/lexer.h"
#include "translate/parser.h"

namespace kestren {
namespace {

constexpr uint32_t kUidObject = 0x10000037;
constexpr uint32_t kUidOpo = 0x10000073;
constexpr uint32_t kUidApp = 0x10000074;
constexpr uint32_t kUidOpl = 0x10000168;
constexpr uint16_t kTranslatorVersion = 0x200A;

namespace fs = std::filesystem;

bool read_file(const fs::path& path, std::string& text) {
  std::FILE* file = std::fopen(path.string().c_str(), "rb");
  if (!file) return false;
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

// `name` in `folder`, its case ignored as on the device.
bool find_in(const fs::path& folder, const std::string& name, fs::path& found) {
  std::error_code ec;
  fs::path direct = folder / name;
  if (fs::is_regular_file(direct, ec)) {
    found = direct;
    return true;
  }
  std::string wanted = tran::upper(name);
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (tran::upper(it->path().filename().string()) == wanted && it->is_regular_file(ec)) {
      found = it->path();
      return true;
    }
  }
  return false;
}

}  // namespace

TranslateResult translate(std::string_view source, const TranslateOptions& options) {
  TranslateResult result;
  tran::Diagnostics diagnostics;
  diagnostics.add_file(options.file_name);
  const OpSourceTable& table = OpSourceTable::builtin();

  tran::IncludeLoader loader = [&](const std::string& name, const std::string& from, std::string& text,
                                   std::string& file_name, std::string& problem) {
    if (options.include) return options.include(name, text, file_name);
    // The name as written may carry a device folder ("C:\System\OPL\x.oph"):
    // only its last part is looked for.
    std::string base = name;
    size_t slash = base.find_last_of("\\/");
    if (slash != std::string::npos) base = base.substr(slash + 1);
    std::vector<fs::path> folders = {fs::path(from).parent_path(), fs::path(options.file_name).parent_path()};
    for (const std::string& dir : options.include_dirs) folders.emplace_back(dir);
    for (const fs::path& folder : folders) {
      fs::path found;
      if (!find_in(folder, base, found)) continue;
      if (!read_file(found, text)) {
        problem = "cannot read " + found.string();
        return false;
      }
      file_name = found.string();
      return true;
    }
    problem = "no such file in the source's folder or the -I folders";
    return false;
  };

  // Each procedure is checked and generated as soon as it is read; the
  // module's header fields follow once the whole source is read.
  tran::ModuleChecker checker(table, diagnostics);
  Module module;
  auto sink = [&](tran::ModuleSyntax& syntax, const tran::ModuleItem& item) {
    if (diagnostics.full()) return;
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
    tran::generate_procedure(p, info, table, diagnostics, module.procedures.back());
  };
  tran::ModuleSyntax syntax = tran::parse_module(source, table, diagnostics, loader, sink);
  if (diagnostics.empty() && syntax.procedures.empty())
    diagnostics.error(tran::Position{0, 1, 1}, "no procedure: a module needs at least one PROC");

  std::string path = options.recorded_path.empty() ? options.file_name : options.recorded_path;
  if (path.size() > 255) diagnostics.error(tran::Position{0, 1, 1}, "the recorded path is longer than 255 bytes");

  if (diagnostics.empty()) {
    result.application = syntax.app_uid.has_value();
    module.first.uid1 = kUidObject;
    module.first.uid2 = result.application ? kUidApp : kUidOpo;
    module.first.uid3 = result.application ? *syntax.app_uid : kUidOpl;
    module.first.checksum = uid_checksum(module.first.uid1, module.first.uid2, module.first.uid3);
    module.second.uid4 = kUidOpl;
    module.second.translator = kTranslatorVersion;
    module.second.runtime = kTranslatorVersion;
    module.path = path;
    module.has_opx_table = !syntax.opx.empty();
    for (const tran::OpxSyntax& o : syntax.opx) module.opx.push_back(Opx{o.name, o.uid, o.version});
  }
  if (diagnostics.empty()) {
    try {
      result.module = write_module(module);
      lay_out(module);
      result.records = std::move(module);
    } catch (const std::invalid_argument& e) {
      diagnostics.error(tran::Position{0, 1, 1}, std::string("the module cannot be written: ") + e.what());
    }
  }
  result.errors = diagnostics.lines();
  if (!result.errors.empty()) result.module.clear();
  return result;
}

}  // namespace kestren
