// The opcode table: mnemonics and operand kinds read from the text file
// OPLCMD.TAB, with an index that finds the first matching entry for a one-
// or two-byte opcode in constant time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// One table entry. codeext is 0xFF for a one-byte opcode, otherwise the value
// of the extension byte that selects this entry.
struct INSTR {
  uint16_t code;
  uint16_t codeext;
  char mnemonic[26];
  uint16_t param;
  // strlen(mnemonic), set with it by the loader; the decoder copies the
  // whole mnemonic field and keeps this many bytes of it.
  uint8_t length;
};

extern INSTR* opltable;
extern uint16_t instrnb;

// Listing mode flag: set when the argument count is not exactly one.
extern int debug;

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

// The file OPLCMD.TAB in the current directory.
class TableFile : public TableSource {
 public:
  bool open() override;
  size_t read(char* buffer, size_t size) override;
  bool close() override;

 private:
  std::FILE* file = nullptr;
};

// A table text held in memory (the fuzz targets, in-process tests).
class TableText : public TableSource {
 public:
  TableText(const char* text, size_t size) : text(text), size(size) {}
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

// Loads OPLCMD.TAB from the current directory into opltable; ends the run
// when the file cannot be opened or read, or the table cannot be allocated.
void getoplcmdtable();

// The loader proper, on any source. Entries are scanned in the manner of
// "%x %x %s %d"; a mnemonic longer than 25 characters is cut to its first
// 25 and the rest of that token skipped.
void loadoplcmdtable(TableSource& source);

// Index of the first entry whose code is `code`, or -1.
int32_t first_entry(unsigned code);
// Index of the first entry with this code and this extension byte, or -1.
int32_t first_extended_entry(unsigned code, unsigned extension);
