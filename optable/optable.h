// The opcode table: mnemonics and operand kinds read from the text file
// OPLCMD.TAB, with an index that finds the first matching entry for a one-
// or two-byte opcode in constant time.
#pragma once

#include <cstdint>
#include <cstdio>

// One table entry. codeext is 0xFF for a one-byte opcode, otherwise the value
// of the extension byte that selects this entry.
struct INSTR {
  uint16_t code;
  uint16_t codeext;
  char mnemonic[26];
  uint16_t param;
  // strlen(mnemonic), set with it by scan_entry(); the decoder copies the
  // whole mnemonic field and keeps this many bytes of it.
  uint8_t length;
};

extern INSTR* opltable;
extern uint16_t instrnb;

// Listing mode flag: set when the argument count is not exactly one.
extern int debug;

// Loads OPLCMD.TAB from the current directory into opltable; ends the run
// when the file cannot be opened or the table cannot be allocated.
void getoplcmdtable();

// The loader proper. `open_table` is called once for each of the two passes
// over the file and returns nullptr when the file cannot be opened.
void loadoplcmdtable(FILE* (*open_table)(void* context), void* context);

// Scans one entry in the manner of "%x %x %s %d". False when the entry does
// not yield all four fields. A mnemonic longer than 25 characters is cut to
// its first 25; the rest of that token is skipped.
bool scan_entry(FILE* file, INSTR& entry);

// Index of the first entry whose code is `code`, or -1.
int32_t first_entry(unsigned code);
// Index of the first entry with this code and this extension byte, or -1.
int32_t first_extended_entry(unsigned code, unsigned extension);
