// Loading OPLCMD.TAB: its entries, read in one pass, then the lookup index.
#include "optable/optable.h"

#include <cstring>
#include <new>
#include <span>
#include <string_view>

#include "optable/builtin_tables.h"
#include "optable/shipped_entries.h"
#include "optable/table_file.h"
#include "output/error.h"
#include "output/listing.h"

namespace kestren {

namespace {

// The table's text, read through a buffer. Each scanning step below starts
// at `c`, the first character it has not taken, and leaves there the first
// one it did not take; that character belongs to the next step.
class TableReader {
 public:
  explicit TableReader(TableSource& source) : source(source) {}
  int get() {
    if (at == length) {
      length = source.read(buffer, sizeof buffer);
      at = 0;
      if (length == 0) return EOF;
    }
    return static_cast<unsigned char>(buffer[at++]);
  }

 private:
  TableSource& source;
  char buffer[4096];
  size_t at = 0, length = 0;
};

// The rules are those of the formatted-scanning conversions the table is
// written for: "%x %x %25s", then "%*[^ \t\n\v\f\r]" to skip the rest of an
// over-long mnemonic, then "%d". Reading stops at the first entry that
// fails, so where a failed step leaves the text does not matter.

bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void skip_space(TableReader& in, int& c) {
  while (is_space(c)) c = in.get();
}

int digit_value(int c, unsigned base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An integer as %x (base 16) or %d (base 10) reads it: white space, an
// optional sign, for base 16 an optional 0x or 0X after a leading 0, then
// digits; at least one digit, the leading 0 included (so a "0x" with no
// digit after it is the number 0). Its value is the one
// strtoul (for %x) or strtol (for %d) gives the text, saturated on overflow;
// only its low 16 bits are returned, the only ones an entry keeps. The base
// is a constant of each form, so that the overflow checks divide by a
// constant (the table is read at every start).
template <unsigned base>
bool scan_integer(TableReader& in, int& c, uint16_t& low_bits) {
  skip_space(in, c);
  bool negative = c == '-';
  if (c == '-' || c == '+') c = in.get();
  bool digits = false;
  if (c == '0') {
    digits = true;
    c = in.get();
    if (base == 16 && (c == 'x' || c == 'X')) c = in.get();
  }
  uint64_t magnitude = 0;
  bool overflow = false;
  for (int digit; (digit = digit_value(c, base)) >= 0; c = in.get()) {
    digits = true;
    if (overflow || magnitude > UINT64_MAX / base || magnitude * base > UINT64_MAX - static_cast<unsigned>(digit)) {
      overflow = true;
      continue;
    }
    magnitude = magnitude * base + static_cast<unsigned>(digit);
  }
  if (!digits) return false;
  constexpr uint64_t long_max = INT64_MAX, long_min = uint64_t{1} << 63;
  uint64_t value;
  if (base == 16) value = overflow ? UINT64_MAX : negative ? 0 - magnitude : magnitude;
  else if (negative) value = overflow || magnitude > long_min ? long_min : 0 - magnitude;
  else value = overflow || magnitude > long_max ? long_max : magnitude;
  low_bits = static_cast<uint16_t>(value);
  return true;
}

// A %25s conversion: white space, then up to 25 characters other than white
// space.
bool scan_mnemonic(TableReader& in, int& c, char (&mnemonic)[26]) {
  skip_space(in, c);
  if (c == EOF) return false;
  size_t length = 0;
  do {
    mnemonic[length++] = static_cast<char>(c);
    c = in.get();
  } while (length < 25 && c != EOF && !is_space(c));
  mnemonic[length] = '\0';
  return true;
}

// A %*[^ \t\n\v\f\r] conversion: false only at the end of the text.
bool skip_rest_of_token(TableReader& in, int& c) {
  if (c == EOF) return false;
  while (c != EOF && !is_space(c)) c = in.get();
  return true;
}

bool scan_entry(TableReader& in, int& c, INSTR& entry) {
  uint16_t code, codeext, param;
  if (!scan_integer<16>(in, c, code) || !scan_integer<16>(in, c, codeext)) return false;
  if (!scan_mnemonic(in, c, entry.mnemonic) || !skip_rest_of_token(in, c)) return false;
  if (!scan_integer<10>(in, c, param)) return false;
  entry.code = code;
  entry.codeext = codeext;
  entry.param = param;
  entry.length = static_cast<uint8_t>(std::strlen(entry.mnemonic));
  return true;
}

// A growing store for the entries while they are scanned, which then
// becomes the table (at most twice the room the entries need, and no copy:
// at start-up every page written for the first time is a page fault).
// Nothing here throws bad_alloc: a failed allocation is the table's own
// message.
class Entries {
 public:
  bool add(const INSTR& entry) {
    if (count == capacity) {
      unsigned larger = capacity == 0 ? 512 : 2 * capacity;
      std::unique_ptr<INSTR[]> grown(new (std::nothrow) INSTR[larger]);
      if (!grown) return false;
      if (count != 0) std::memcpy(grown.get(), store.get(), count * sizeof(INSTR));
      store = std::move(grown);
      capacity = larger;
    }
    store[count++] = entry;
    return true;
  }
  unsigned size() const { return count; }
  std::unique_ptr<INSTR[]> release() { return std::move(store); }

 private:
  std::unique_ptr<INSTR[]> store;
  unsigned count = 0, capacity = 0;
};

// Scans up to `limit` entries from an open source; false when an entry
// could not be stored.
bool scan_entries(TableSource& source, Entries& entries, unsigned limit) {
  TableReader in(source);
  int c = in.get();
  while (entries.size() < limit) {
    // Zeroed: every byte of a mnemonic field is set (the listing copies
    // whole fields).
    INSTR entry{};
    if (!scan_entry(in, c, entry)) break;
    if (!entries.add(entry)) return false;
  }
  return true;
}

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

size_t TableText::read(char* buffer, size_t wanted) {
  size_t count = wanted < size - at ? wanted : size - at;
  std::memcpy(buffer, text + at, count);
  at += count;
  return count;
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
