// Error collection and the FILE:LINE:COLUMN: message lines.
#include "translate/diagnostics.h"

#include <cstddef>
#include <utility>

#include "output/escaped_name.h"

namespace kestren::tran {

namespace {

bool before(const Position& a, const Position& b) {
  return a.line < b.line || (a.line == b.line && a.column < b.column);
}

}  // namespace

std::string shortened(std::string_view text) {
  constexpr size_t kShown = 64;
  if (text.size() <= kShown) return std::string(text);
  return std::string(text.substr(0, kShown)) + "...";
}

void Diagnostics::error(Position at, std::string message) {
  if (errors_.size() > kLimit) return;
  if (errors_.size() == kLimit) {
    for (const Entry& e : errors_)
      if (e.at.file == at.file && e.at.line == at.line && e.at.column == at.column && e.message == message) return;
    errors_.push_back({at, "too many errors, translation stopped"});
    return;
  }
  add(errors_, at, std::move(message));
}

void Diagnostics::warning(Position at, std::string message) {
  if (warnings_.size() < kLimit) add(warnings_, at, std::move(message));
}

void Diagnostics::add(std::vector<Entry>& list, Position at, std::string message) {
  for (const Entry& e : list)
    if (e.at.file == at.file && e.at.line == at.line && e.at.column == at.column && e.message == message) return;
  // Some are found after later ones of the same file (a block's missing end
  // once the block is read, the checker's once the procedure is): each goes
  // in its place among those.
  size_t i = list.size();
  while (i > 0 && list[i - 1].at.file == at.file && before(at, list[i - 1].at)) --i;
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), {at, std::move(message)});
}

uint16_t Diagnostics::add_file(std::string name) {
  files_.push_back(std::move(name));
  return static_cast<uint16_t>(files_.size() - 1);
}

std::vector<std::string> Diagnostics::format(const std::vector<Entry>& list, const char* prefix) const {
  std::vector<std::string> out;
  for (const Entry& e : list) {
    std::string file = e.at.file < files_.size() ? files_[e.at.file] : std::string("?");
    out.push_back(escaped_name(file) + ":" + std::to_string(e.at.line) + ":" + std::to_string(e.at.column) + ": " +
                  prefix + escaped_name(e.message));
  }
  return out;
}

std::vector<std::string> Diagnostics::lines() const { return format(errors_, ""); }
std::vector<std::string> Diagnostics::warning_lines() const { return format(warnings_, "warning: "); }

}  // namespace kestren::tran
