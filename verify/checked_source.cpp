// The rebuilt source, translated and compared before it is written (see
// checked_source.h).
#include "verify/checked_source.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "files/read_file.h"
#include "translate/translate.h"
#include "verify/compare.h"

namespace kestren {

namespace {

// Rounds of translation at most: three suffice (structured, plain, REM
// lines) but where a procedure fails only once the code of those before
// it is generated.
constexpr int kMaxRounds = 6;

// The name the translated text goes by in the translator's messages.
constexpr const char kTextName[] = "rebuilt.opl";

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// INCLUDE files (the OPX headers the source includes) from the -I folders
// only, names compared without regard to case.
bool include_from(const std::vector<std::string>& folders, const std::string& name, std::string& text,
                  std::string& file_name) {
  namespace fs = std::filesystem;
  std::string wanted = upper(name);
  for (const std::string& folder : folders) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      if (upper(it->path().filename().string()) != wanted) continue;
      std::string problem;
      if (!read_whole_file(it->path().string(), text, FileKinds::regular_only, problem)) continue;
      file_name = it->path().string();
      return true;
    }
  }
  return false;
}

// The 1-based lines of the text that begin a procedure ("PROC " at the
// start), one a procedure; else the lines the module records.
std::vector<unsigned long> proc_lines(const Module& module, const std::string& text) {
  std::vector<unsigned long> lines;
  unsigned long line = 1;
  for (size_t at = 0; at < text.size(); ++line) {
    if (text.compare(at, 5, "PROC ") == 0) lines.push_back(line);
    size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  if (lines.size() == module.procedures.size()) return lines;
  lines.clear();
  for (const Procedure& p : module.procedures) lines.push_back(static_cast<unsigned long>(p.line) + 1);
  return lines;
}

// The procedure whose lines hold 1-based line `line` of the text: the last
// whose PROC line comes at or before it; -1 before the first. Lines in text
// order ascend (`ascending`), and are searched by halves; a damaged
// module's recorded ones may not.
int procedure_at_line(const std::vector<unsigned long>& starts, bool ascending, unsigned long line) {
  if (ascending)
    return static_cast<int>(std::upper_bound(starts.begin(), starts.end(), line) - starts.begin()) - 1;
  int found = -1;
  for (size_t i = 0; i < starts.size(); ++i)
    if (starts[i] <= line) found = static_cast<int>(i);
  return found;
}

// The 1-based line of a translator message "rebuilt.opl:LINE:COLUMN: ...",
// 0 for a message about another file (an INCLUDE file) or none.
unsigned long message_line(const std::string& message) {
  std::string prefix = std::string(kTextName) + ":";
  if (message.compare(0, prefix.size(), prefix) != 0) return 0;
  return std::strtoul(message.c_str() + prefix.size(), nullptr, 10);
}

// How the rebuilt text is translated: as the module's translator would, its
// INCLUDE files from the -I folders, every error reported.
TranslateOptions translation_of(const Module& module, const SourceOptions& options) {
  TranslateOptions translation;
  translation.file_name = kTextName;
  translation.recorded_path = module.path;
  // Every error, so that one round finds every procedure that fails.
  translation.max_errors = 0;
  translation.path_from_file_name = false;
  // The text is read back as it is written: UTF-8, or the code page's bytes.
  if (options.cp1252) translation.charset = TranslateOptions::Charset::Cp1252;
  // The translator the module's layout and version name, as the source's
  // last line says for a Series 3 module.
  translation.target = &target_of(module.layout, module.second.translator);
  translation.include = [&options](const std::string& name, std::string& text, std::string& file_name) {
    return include_from(options.include_dirs, name, text, file_name);
  };
  return translation;
}

// What one round's translation shows.
struct Verdict {
  std::map<size_t, verify::Difference> unproved;  // procedure -> why its translation differs
  std::vector<size_t> differ;                     // procedures to write more plainly
  std::string module_problem;                     // a difference of the whole module
  bool compared = false;                          // the translation was compared with the module
  bool moved_lines = false;                       // a free layout moved PROC lines (when compared)
};

// The translation of `text` judged against the module: the procedures its
// errors fall in, or those whose translation differs.
Verdict judge(const Module& module, const SourceOptions& options, const std::string& text,
              TranslateResult& translated, const SourceReport& report) {
  const size_t count = module.procedures.size();
  Verdict v;
  if (!translated.ok()) {
    std::vector<unsigned long> starts = proc_lines(module, text);
    const bool ascending = std::is_sorted(starts.begin(), starts.end());
    for (const std::string& error : translated.errors) {
      int at = procedure_at_line(starts, ascending, message_line(error));
      if (at < 0) {
        if (v.module_problem.empty()) v.module_problem = "the source does not translate: " + error;
        continue;
      }
      size_t i = static_cast<size_t>(at);
      if (v.unproved.count(i) == 0) {
        v.unproved[i] = verify::Difference{"its source does not translate: " + error, true, 0, false};
        v.differ.push_back(i);
      }
    }
  } else if (translated.records.procedures.size() != count) {
    v.module_problem = "the source translates to " + std::to_string(translated.records.procedures.size()) +
                       " procedures, not " + std::to_string(count);
  } else {
    v.compared = true;
    for (size_t i = 0; i < count; ++i) {
      Procedure& procedure = translated.records.procedures[i];
      // A free layout moves the PROC lines, and nothing else.
      if (options.free_layout && procedure.line != module.procedures[i].line) {
        procedure.line = module.procedures[i].line;
        v.moved_lines = true;
      }
      verify::Difference d = verify::compare_procedure(module.procedures[i], procedure, report.written[i]);
      if (!d.found()) continue;
      v.unproved[i] = d;
      if (d.in_code) v.differ.push_back(i);
    }
  }
  // Jumps the structurer could not place: the plain form may place them.
  std::vector<bool> differs(count, false);
  for (size_t i : v.differ) differs[i] = true;
  for (size_t i = 0; i < count; ++i)
    if (report.written[i].unstructured && !differs[i]) v.differ.push_back(i);
  return v;
}

// The procedures whose code differs written more plainly: structured to
// plain, plain to REM lines. One that has a problem of its own keeps its
// plain form: that form means what the code means, and the problem says why
// the bytes differ. True when a form changed.
bool write_plainer(const Verdict& v, const SourceReport& report, std::vector<CodeForm>& forms,
                   std::map<size_t, verify::Difference>& plain_difference) {
  bool changed = false;
  for (size_t i : v.differ) {
    CodeForm& form = forms[i];
    if (form == CodeForm::Structured) {
      form = CodeForm::Plain;
      changed = true;
    } else if (form == CodeForm::Plain && !report.written[i].has_problem) {
      auto it = v.unproved.find(i);
      plain_difference[i] = it != v.unproved.end() ? it->second : verify::Difference{};
      form = CodeForm::Listing;
      changed = true;
    }
  }
  return changed;
}

// What is left unproved, as a problem of its procedure (at most one each),
// in place of the rebuild's own where the translation says more.
void settle_problems(const Module& module, const Verdict& v, bool moved_lines,
                     std::map<size_t, verify::Difference>& plain_difference, SourceReport& report) {
  std::vector<SourceProblem> problems;
  size_t next = 0;
  for (size_t i = 0; i < module.procedures.size(); ++i) {
    const std::string& name = module.procedures[i].name;
    auto it = v.unproved.find(i);
    if (report.written[i].form == CodeForm::Listing) {
      // Why: what its plain form, or the REM lines, translated to.
      if (report.written[i].has_problem) ++next;
      const verify::Difference& d = it != v.unproved.end() ? it->second : plain_difference[i];
      std::string why =
          it != v.unproved.end() ? d.what : "written as REM lines: in the plain form, " + d.what;
      problems.push_back({name, static_cast<uint16_t>(d.offset), why, d.in_code && d.at_offset});
    } else if (report.written[i].has_problem && next < report.problems.size()) {
      problems.push_back(std::move(report.problems[next++]));
    } else if (it != v.unproved.end()) {
      problems.push_back({name, static_cast<uint16_t>(it->second.offset), it->second.what,
                          it->second.in_code && it->second.at_offset});
    }
  }
  report.problems = std::move(problems);
  if (!v.module_problem.empty()) report.module_problems.push_back(v.module_problem);
  if (moved_lines)
    report.notes.push_back(
        "the procedures are not on the lines the module records (--free-layout): the source translates to "
        "other "
        "line numbers in the procedure table, and to the same code");
}

}  // namespace

size_t CheckedSource::plain() const {
  return static_cast<size_t>(std::count(forms.begin(), forms.end(), CodeForm::Plain));
}

// Rounds of rebuild, translation and judgement: each round writes the
// procedures whose translation differs in a plainer form, all at once; a
// procedure goes from structured to plain to REM lines.
CheckedSource checked_source(const Module& module, const CodeDecoder& decoder, const SourceOptions& options) {
  SourceOptions written = options;
  written.forms.resize(module.procedures.size(), CodeForm::Structured);
  const TranslateOptions translation = translation_of(module, options);
  CheckedSource result;
  std::map<size_t, verify::Difference> plain_difference;  // why a plain form was given up
  bool moved_lines = false;                               // as the last round that compared found
  for (;;) {
    SourceReport report;
    std::string text = rebuild_source(module, decoder, written, report);
    TranslateResult translated = translate(text, translation);
    ++result.translations;
    Verdict verdict = judge(module, options, text, translated, report);
    if (verdict.compared) moved_lines = verdict.moved_lines;
    bool changed = write_plainer(verdict, report, written.forms, plain_difference);
    if (changed && verdict.module_problem.empty() && result.translations < kMaxRounds) continue;
    result.text = std::move(text);
    result.report = std::move(report);
    settle_problems(module, verdict, moved_lines, plain_difference, result.report);
    break;
  }
  for (const WrittenProcedure& w : result.report.written) result.forms.push_back(w.form);
  return result;
}

CheckedSource checked_source(const Module& module, const SourceOptions& options) {
  return checked_source(module, builtin_decoder(module), options);
}

}  // namespace kestren
