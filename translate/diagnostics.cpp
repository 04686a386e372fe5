// Error and warning collection and the FILE:LINE:COLUMN: message lines.
#include "translate/diagnostics.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "output/escaped_name.h"

namespace kestren::tran {

namespace {

// Compares line and column only, so the caller must first know that both positions are in the same
// file.
bool before(const Position& a, const Position& b) {
  return a.line < b.line || (a.line == b.line && a.column < b.column);
}

bool same_place(const Position& a, const Position& b) {
  return a.file == b.file && a.line == b.line && a.column == b.column;
}

}  // namespace

std::string shortened(std::string_view text) {
  constexpr size_t kShown = 64;
  if (text.size() <= kShown) return std::string(text);
  return std::string(text.substr(0, kShown)) + "...";
}

// Linear search by exact name; null for a name not in kWarnings. The result points into that
// table, so it stays valid for the whole run.
const WarningKind* find_warning(std::string_view name) {
  for (const WarningKind& w : kWarnings)
    if (name == w.name) return &w;
  return nullptr;
}

// set_no_warnings wins over each switch, a switch wins over the table's default, and a name not in
// the table counts as on.
bool Diagnostics::warning_on(std::string_view name) const {
  if (no_warnings_) return false;
  if (auto it = switches_.find(name); it != switches_.end()) return it->second;
  const WarningKind* w = find_warning(name);
  return w == nullptr || w->on_by_default;
}

void Diagnostics::error(Position at, std::string message, std::vector<Note> notes) {
  if (full()) return;
  // With a limit of 20, the 21st error becomes the stop line, which makes the size 21 and full()
  // true. A repeat of a kept error returns first and does not stop the translation.
  if (limit_ != 0 && errors_.size() == limit_) {
    for (const Entry& e : errors_)
      if (same_place(e.at, at) && e.message == message) return;
    // Appended directly, since add() could drop it for sharing a place with a kept error, and
    // full() would then stay false.
    errors_.push_back({at, "too many errors, translation stopped", {}, {}});
    return;
  }
  add(errors_, Entry{at, std::move(message), std::move(notes), {}});
}

void Diagnostics::warning(Position at, const char* name, std::string message, std::vector<Note> notes) {
  if (!warning_on(name)) return;
  // The cap is kDefaultLimit whatever set_limit was given; warnings past it are dropped without a
  // closing line.
  if (warnings_.size() < kDefaultLimit) add(warnings_, Entry{at, std::move(message), std::move(notes), name});
}

void Diagnostics::add(std::vector<Entry>& list, Entry entry) {
  // One message a place: a second one at the same place follows from the
  // first.
  for (const Entry& e : list)
    if (same_place(e.at, entry.at)) return;
  // Some are found after later ones of the same file (a block's missing end
  // once the block is read, the checker's once the procedure is): each goes
  // in its place among those.
  size_t i = list.size();
  while (i > 0 && list[i - 1].at.file == entry.at.file && before(entry.at, list[i - 1].at)) --i;
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), std::move(entry));
}

bool Diagnostics::remove_errors_of_file(uint16_t file) {
  size_t before = errors_.size();
  errors_.erase(
      std::remove_if(errors_.begin(), errors_.end(), [&](const Entry& e) { return e.at.file == file; }),
      errors_.end());
  return errors_.size() != before;
}

uint16_t Diagnostics::add_file(std::string name, std::shared_ptr<const std::string> text,
                               Position included_at) {
  files_.push_back(File{std::move(name), std::move(text), included_at, '\n', {}});
  return static_cast<uint16_t>(files_.size() - 1);
}

std::string_view Diagnostics::line_text(Position at) const {
  if (at.file >= files_.size() || !files_[at.file].text || at.line == 0) return {};
  const File& f = files_[at.file];
  std::string_view text = *f.text;
  if (f.line_starts.empty()) {
    f.line_starts.push_back(0);
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == f.line_end) f.line_starts.push_back(i + 1);
  }
  if (at.line > f.line_starts.size()) return {};
  size_t start = f.line_starts[at.line - 1];
  size_t end = text.find(f.line_end, start);
  if (end == std::string_view::npos) end = text.size();
  // Drops the carriage return of a CR LF ending.
  if (end > start && text[end - 1] == '\r') --end;
  return text.substr(start, end - start);
}

std::vector<Position> Diagnostics::include_chain(uint16_t file) const {
  std::vector<Position> chain;
  // File 0 ends the chain; the size bound ends it even if the included_at links form a loop.
  while (file != 0 && file < files_.size() && chain.size() < files_.size()) {
    chain.push_back(files_[file].included_at);
    file = files_[file].included_at.file;
  }
  return chain;
}

std::vector<std::string> Diagnostics::format(const std::vector<Entry>& list, const char* prefix) const {
  std::vector<std::string> out;
  for (const Entry& e : list) {
    // A position whose file number was never added still prints, with "?" as its name.
    std::string file = e.at.file < files_.size() ? files_[e.at.file].name : std::string("?");
    out.push_back(escaped_name(file) + ":" + std::to_string(e.at.line) + ":" + std::to_string(e.at.column) +
                  ": " + prefix + escaped_name(e.message));
  }
  return out;
}

std::vector<std::string> Diagnostics::lines() const { return format(errors_, ""); }
std::vector<std::string> Diagnostics::warning_lines() const { return format(warnings_, "warning: "); }

}  // namespace kestren::tran
