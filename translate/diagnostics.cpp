// Error collection and the FILE:LINE:COLUMN: message lines.
#include "translate/diagnostics.h"

#include <utility>

namespace kestren::tran {

void Diagnostics::error(Position at, std::string message) {
  if (errors_.size() > kLimit) return;
  if (errors_.size() == kLimit) message = "too many errors, translation stopped";
  errors_.push_back({at, std::move(message)});
}

uint16_t Diagnostics::add_file(std::string name) {
  files_.push_back(std::move(name));
  return static_cast<uint16_t>(files_.size() - 1);
}

std::vector<std::string> Diagnostics::lines() const {
  std::vector<std::string> out;
  for (const Entry& e : errors_) {
    std::string file = e.at.file < files_.size() ? files_[e.at.file] : std::string("?");
    out.push_back(file + ":" + std::to_string(e.at.line) + ":" + std::to_string(e.at.column) + ": " + e.message);
  }
  return out;
}

}  // namespace kestren::tran
