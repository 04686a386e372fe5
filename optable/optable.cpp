// Loading OPLCMD.TAB: its entries, read in one pass, then the lookup index.
#include "optable/optable.h"

#include <cstring>
#include <new>
#include <span>
#include <string_view>

#include "optable/builtin_tables.h"
#include "optable/shipped_entries.h"
#include "optable/table_file.h"
#include "optable/table_scan.h"
#include "output/error.h"
#include "output/listing.h"

namespace kestren {

namespace {

// What was read of a text while it was compared with the shipped table:
// the shipped text's first `matched` bytes, then `pending`, the bytes read
// past them; then the rest of the text from the source, which stays open.
class ReadAlready : public TableSource {
 public:
  ReadAlready(TableSource& source, std::string_view matched, std::string_view pending)
      : source(source), matched(matched), pending(pending) {}
  bool open() override { return true; }
  size_t read(char* buffer, size_t size) override {
    for (std::string_view* part : {&matched, &pending}) {
      if (!part->empty()) {
        size_t count = size < part->size() ? size : part->size();
        std::memcpy(buffer, part->data(), count);
        part->remove_prefix(count);
        return count;
      }
    }
    return source.read(buffer, size);
  }
  bool close() override { return true; }

 private:
  TableSource& source;
  std::string_view matched, pending;
};

}  // namespace

int32_t OpTable::first_extended_entry(unsigned code, unsigned extension) const {
  if (code > 0xFF || extension > 0xFF) return -1;
  if (extension == 0xFF) return first_plain[code] - 1;
  return pair_row[code] != 0 ? pair_rows[pair_row[code] - 1][extension] - 1 : -1;
}

const OpTable& OpTable::builtin() {
  static const OpTable table = [] {
    OpTable shipped;
    std::span<const INSTR> entries = shipped_entries();
    shipped.entries = entries.data();
    shipped.instrnb = static_cast<uint16_t>(entries.size());
    shipped.build_index();
    return shipped;
  }();
  return table;
}

void OpTable::clear() {
  instrnb = 0;
  opltable.reset();
  entries = nullptr;
  std::memset(first_by_code, 0, sizeof first_by_code);
  std::memset(first_plain, 0, sizeof first_plain);
  std::memset(pair_row, 0, sizeof pair_row);
  pair_rows.clear();
}

void OpTable::build_index() {
  // Walked backwards, so that the first matching entry is the one left.
  for (int32_t i = instrnb - 1; i >= 0; --i) {
    const INSTR& entry = entries[i];
    if (entry.code > 0xFF) continue;
    uint16_t number = static_cast<uint16_t>(i + 1);
    first_by_code[entry.code] = number;
    if (entry.codeext == 0xFF) {
      first_plain[entry.code] = number;
    } else if (entry.codeext < 0xFF) {
      if (pair_row[entry.code] == 0) {
        pair_rows.emplace_back();
        pair_rows.back().fill(0);
        pair_row[entry.code] = static_cast<uint16_t>(pair_rows.size());
      }
      pair_rows[pair_row[entry.code] - 1][entry.codeext] = number;
    }
  }
}

bool TableFile::open() {
  file = open_table_file();
  return file != nullptr;
}

size_t TableFile::read(char* buffer, size_t size) { return std::fread(buffer, 1, size, file); }

bool TableFile::close() {
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  file = nullptr;
  return !failed;
}

// The text is read once, so that a table that can be read only once (a
// FIFO) loads too: the entries are gathered as they are scanned and then
// become the table. First the text is compared with the shipped table, as
// far as it goes along with it: when it is that text, the entries are the
// ones the build scanned; otherwise what was read is scanned, then the rest.
void loadoplcmdtable(OpTable& table, TableSource& source, Listing* progress) {
  // Until the table is complete it is empty, index included, should
  // anything fail.
  table.clear();
  if (!source.open()) fail("Cannot open OPLCMD.TAB");
  std::string_view shipped = builtin_oplcmd_tab();
  std::span<const INSTR> ready = shipped_entries();
  char chunk[4096];
  size_t matched = 0, got = 0;
  bool same = !ready.empty();
  while (same) {
    got = source.read(chunk, sizeof chunk);
    if (got == 0) break;
    same = got <= shipped.size() - matched && std::memcmp(chunk, shipped.data() + matched, got) == 0;
    if (same) {
      matched += got;
      got = 0;
    }
  }
  Entries scanned;
  bool stored = true;
  if (!same || matched != shipped.size()) {
    ReadAlready text(source, shipped.substr(0, matched), std::string_view(chunk, got));
    stored = scan_entries(text, scanned, 0xFFFF);
  }
  bool read = source.close();
  if (!stored) fail("Cannot allocate memory for OPLCMD.TAB");
  if (!read) fail("Cannot open OPLCMD.TAB");
  bool from_build = same && matched == shipped.size();
  unsigned count = from_build ? static_cast<unsigned>(ready.size()) : scanned.size();
  if (progress != nullptr) {
    progress->put("Got ");
    progress->dec(static_cast<int32_t>(count));
    progress->put(" opl codes\nReading ... ");
  }
  try {
    if (from_build) {
      table.entries = ready.data();
    } else {
      table.opltable = scanned.release();
      table.entries = table.opltable.get();
    }
    table.instrnb = static_cast<uint16_t>(count);
    table.build_index();
  } catch (const std::bad_alloc&) {
    table.clear();
    fail("Cannot allocate memory for OPLCMD.TAB");
  }
  if (progress != nullptr) progress->put("Done\n");
}

void getoplcmdtable(OpTable& table, Listing* progress) {
  TableFile file;
  loadoplcmdtable(table, file, progress);
}

OpTable table_from_text(std::string_view text) {
  OpTable table;
  TableText source(text);
  loadoplcmdtable(table, source);
  return table;
}

void print_table(const OpTable& table, Listing& out) {
  for (unsigned i = 0; i < table.size(); ++i) {
    const INSTR& entry = table[i];
    out.hex(entry.code, 0);
    out.ch(' ');
    out.hex(entry.codeext, 0);
    out.ch(' ');
    out.put(entry.mnemonic);
    out.ch(' ');
    out.dec(entry.param);
    out.ch('\n');
  }
}

}  // namespace kestren
