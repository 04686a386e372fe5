// Loading OPLCMD.TAB: its entries, read in one pass, then the lookup index.
#include "optable/optable.h"

#include <cstring>
#include <new>

#include "output/listing.h"

INSTR* opltable = nullptr;
uint16_t instrnb = 0;
int debug = 0;

namespace {

// Each index holds 1 + the number of the first matching entry, 0 for none.
// first_by_code[c]: the first entry with code c. first_plain[c]: the first
// with code c and codeext 0xFF. first_by_pair[c][e]: the first with code c and
// codeext e below 0xFF, in a row that is written only for a code that has such
// entries (pair_row_used[c]); the other rows' pages are never touched, which
// matters at start-up. Codes and extension values above 0xFF can never match
// a byte of the code, so they are not indexed.
uint16_t first_by_code[256];
uint16_t first_plain[256];
uint16_t first_by_pair[256][256];
bool pair_row_used[256];

void build_index() {
  for (unsigned code = 0; code < 256; ++code) {
    if (pair_row_used[code]) std::memset(first_by_pair[code], 0, sizeof first_by_pair[code]);
    pair_row_used[code] = false;
  }
  std::memset(first_by_code, 0, sizeof first_by_code);
  std::memset(first_plain, 0, sizeof first_plain);
  for (int32_t i = instrnb - 1; i >= 0; --i) {
    const INSTR& entry = opltable[i];
    if (entry.code > 0xFF) continue;
    uint16_t number = static_cast<uint16_t>(i + 1);
    first_by_code[entry.code] = number;
    if (entry.codeext == 0xFF) {
      first_plain[entry.code] = number;
    } else if (entry.codeext < 0xFF) {
      first_by_pair[entry.code][entry.codeext] = number;
      pair_row_used[entry.code] = true;
    }
  }
}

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
// only its low 16 bits are returned, the only ones an entry keeps.
bool scan_integer(TableReader& in, int& c, unsigned base, uint16_t& low_bits) {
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
  if (!scan_integer(in, c, 16, code) || !scan_integer(in, c, 16, codeext)) return false;
  if (!scan_mnemonic(in, c, entry.mnemonic) || !skip_rest_of_token(in, c)) return false;
  if (!scan_integer(in, c, 10, param)) return false;
  entry.code = code;
  entry.codeext = codeext;
  entry.param = param;
  entry.length = static_cast<uint8_t>(std::strlen(entry.mnemonic));
  return true;
}

// A growing store for the entries while they are scanned; the table proper
// is allocated once their number is known. Nothing here throws: a failed
// allocation is the table's own message.
class Entries {
 public:
  ~Entries() { delete[] store; }
  bool add(const INSTR& entry) {
    if (count == capacity) {
      unsigned larger = capacity == 0 ? 512 : 2 * capacity;
      INSTR* grown = new (std::nothrow) INSTR[larger];
      if (grown == nullptr) return false;
      if (count != 0) std::memcpy(grown, store, count * sizeof(INSTR));
      delete[] store;
      store = grown;
      capacity = larger;
    }
    store[count++] = entry;
    return true;
  }
  const INSTR* data() const { return store; }
  unsigned size() const { return count; }

 private:
  INSTR* store = nullptr;
  unsigned count = 0, capacity = 0;
};

// Scans up to `limit` entries, reading the text once from its start. A text
// that cannot be opened or read ends the run.
void scan_entries(TableSource& source, Entries& entries, unsigned limit) {
  if (!source.open()) fatal("Cannot open OPLCMD.TAB\n");
  bool stored = true;
  {
    TableReader in(source);
    int c = in.get();
    for (;;) {
      if (entries.size() == limit) break;
      // Zeroed, so that every byte of a mnemonic field is set (the decoder
      // copies whole fields).
      INSTR entry{};
      if (!scan_entry(in, c, entry)) break;
      if (!(stored = entries.add(entry))) break;
    }
  }
  bool read = source.close();
  if (!stored) fatal("Cannot allocate memory for OPLCMD.TAB\n");
  if (!read) fatal("Cannot open OPLCMD.TAB\n");
}

}  // namespace

bool TableFile::open() {
  file = std::fopen("OPLCMD.TAB", "r");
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
// pipe) loads too: the entries are gathered as they are scanned and then
// moved into a table of exactly their number.
void loadoplcmdtable(TableSource& source) {
  // A failure leaves no table behind.
  instrnb = 0;
  delete[] opltable;
  opltable = nullptr;
  Entries entries;
  scan_entries(source, entries, 0xFFFF);
  uint16_t count = static_cast<uint16_t>(entries.size());
  if (debug) {
    out.put("Got ");
    out.dec(count);
    out.put(" opl codes\nReading ... ");
  }
  opltable = new (std::nothrow) INSTR[count == 0 ? 1 : count];
  if (opltable == nullptr) fatal("Cannot allocate memory for OPLCMD.TAB\n");
  if (count != 0) std::memcpy(opltable, entries.data(), count * sizeof(INSTR));
  instrnb = count;
  build_index();
  if (debug) out.put("Done\n");
}

void getoplcmdtable() {
  TableFile file;
  loadoplcmdtable(file);
}

int32_t first_entry(unsigned code) { return code <= 0xFF ? first_by_code[code] - 1 : -1; }

int32_t first_extended_entry(unsigned code, unsigned extension) {
  if (code > 0xFF || extension > 0xFF) return -1;
  if (extension == 0xFF) return first_plain[code] - 1;
  return pair_row_used[code] ? first_by_pair[code][extension] - 1 : -1;
}
