// The opcode table: mnemonics and operand kinds read from a text in the
// format of OPLCMD.TAB, with an index that finds the first matching entry
// for a one- or two-byte opcode in constant time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

namespace kestren {

class Listing;
class TableSource;

// One table entry. codeext is 0xFF for a one-byte opcode, otherwise the value
// of the extension byte that selects this entry.
struct INSTR {
  uint16_t code;
  uint16_t codeext;
  char mnemonic[26];
  uint16_t param;
  // strlen(mnemonic), set with it by the loader; the listing copies the
  // whole mnemonic field (zero-filled past the text) and keeps this many
  // bytes of it.
  uint8_t length;
};

// A loaded table: its entries in file order and their index. A table that
// failed to load is empty.
class OpTable {
 public:
  // The shipped OPLCMD.TAB, as the build scanned it (optable/shipped_entries.h):
  // the table that kestren-src and kestren-tran decode and translate with,
  // whatever the current directory holds.
  static const OpTable& builtin();

  unsigned size() const { return instrnb; }
  const INSTR& operator[](size_t i) const { return entries[i]; }

  // Index of the first entry whose code is `code`, or -1.
  int32_t first_entry(unsigned code) const { return code <= 0xFF ? first_by_code[code] - 1 : -1; }
  // Index of the first entry with this code and this extension byte, or -1.
  int32_t first_extended_entry(unsigned code, unsigned extension) const;

 private:
  friend void loadoplcmdtable(OpTable& table, TableSource& source, Listing* progress);
  void clear();
  void build_index();

  // The entries: those scanned from the text (held in opltable), or the
  // shipped table's, ready in the program (optable/shipped_entries.h).
  std::unique_ptr<INSTR[]> opltable;
  const INSTR* entries = nullptr;
  uint16_t instrnb = 0;
  // Each index holds 1 + the number of the first matching entry, 0 for none.
  // first_by_code[c]: the first entry with code c. first_plain[c]: the first
  // with code c and codeext 0xFF. For a code with entries whose codeext is
  // below 0xFF, pair_rows[pair_row[c] - 1][e] is the first with codeext e.
  // Codes and extension values above 0xFF can never match a byte of the
  // code, so they are not indexed.
  uint16_t first_by_code[256] = {};
  uint16_t first_plain[256] = {};
  uint16_t pair_row[256] = {};
  std::vector<std::array<uint16_t, 256>> pair_rows;
};

// Where the table's text comes from. The loader opens it once and reads it
// once, up to the first entry that is not complete.
class TableSource {
 public:
  virtual ~TableSource() = default;
  // Starts reading; false when the text cannot be opened.
  virtual bool open() = 0;
  // Up to `size` more bytes of the text; 0 at its end or on a read error.
  virtual size_t read(char* buffer, size_t size) = 0;
  // Ends reading; false when it met a read error.
  virtual bool close() = 0;
};

// The file OPLCMD.TAB in the current directory, or the installed one when
// the current directory has none (table_file.h).
class TableFile : public TableSource {
 public:
  bool open() override;
  size_t read(char* buffer, size_t size) override;
  bool close() override;

 private:
  std::FILE* file = nullptr;
};

// A table text held in memory.
class TableText : public TableSource {
 public:
  TableText(const char* text, size_t size) : text(text), size(size) {}
  explicit TableText(std::string_view text) : TableText(text.data(), text.size()) {}
  bool open() override {
    at = 0;
    return true;
  }
  size_t read(char* buffer, size_t wanted) override;
  bool close() override { return true; }

 private:
  const char* text;
  size_t size;
  size_t at = 0;
};

// The loader, on any source. Entries are scanned in the manner of
// "%x %x %s %d"; a mnemonic longer than 25 characters is cut to its first
// 25 and the rest of that token skipped. With `progress` (listing mode) it
// writes "Got N opl codes\nReading ... " once the entries are counted and
// "Done\n" once they are stored. Throws Error ("Cannot open OPLCMD.TAB", "Cannot allocate
// memory for OPLCMD.TAB") when the text cannot be opened or read or the
// table cannot be allocated; the table is then empty.
void loadoplcmdtable(OpTable& table, TableSource& source, Listing* progress = nullptr);

// Loads OPLCMD.TAB (from the current directory, or the installed one when
// the current directory has none).
void getoplcmdtable(OpTable& table, Listing* progress = nullptr);

// A table from a text in memory, such as a table compiled into a program;
// the current directory is not looked at.
OpTable table_from_text(std::string_view text);

// Listing mode: one line "%x %x %s %d\n" per entry, in table order.
void print_table(const OpTable& table, Listing& out);

}  // namespace kestren
