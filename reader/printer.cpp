// The listing's text for each thing read.
#include "reader/printer.h"

#include <cstdio>
#include <cstring>

#include "objfile/fields.h"
#include "procedure/instruction.h"
#include "procedure/reftable.h"
#include "reader/decode.h"

namespace kestren {

namespace {

struct Label {
  std::string_view text;
  int width;
  std::string_view end;
};

// Per header word (in HeaderField order): its label, the width of its value
// and what ends its line; ER5 modules, then Series 3 modules, whose
// procedure table position ends their header block.
const Label header_labels[] = {
    {"ID 0   : ", 8, "\n"},      {"ID 1   : ", 8, "\n"},        {"ID 2   : ", 8, "\n"},
    {"????   : ", 8, "\n"},      {"offset : ", 8, "\n"},        {"ID 3   : ", 8, "\n"},
    {"TrslID : ", 8, "\n"},      {"NdTrID : ", 8, "\n\n"},      {"Offset path : ", 0, "\n"},
    {"Offset Proc : ", 0, "\n"}, {"Offset OPXs : ", 0, "\n\n"}, {"Format : ", 8, "\n"},
    {"Length : ", 8, "\n"},
};
const Label series3_header_labels[] = {
    {"", 0, ""},
    {"", 0, ""},
    {"", 0, ""},
    {"", 0, ""},
    {"offset : ", 8, "\n"},
    {"", 0, ""},
    {"TrslID : ", 8, "\n"},
    {"NdTrID : ", 8, "\n\n"},
    {"", 0, ""},
    {"Offset Proc : ", 0, "\n\n"},
    {"", 0, ""},
    {"Format : ", 8, "\n"},
    {"Length : ", 8, "\n"},
};

const std::string_view procedure_labels[] = {
    "Procedure offset : ", "Size of stack    : ", "Procedure length : ", "Size local stack : "};

struct Area {
  std::string_view label;
  uint32_t kind;
};

const Area frame_areas[] = {{"Start Declaration : ", REF_DECLARATION},
                            {"Start Calls       : ", REF_CALL},
                            {"Start Parameters  : ", REF_PARAMETER},
                            {"Start Global ref. : ", REF_GLOBAL_REF}};

std::string_view up_to_zero(std::string_view bytes) {
  const void* zero = std::memchr(bytes.data(), 0, bytes.size());
  return zero == nullptr
             ? bytes
             : bytes.substr(0, static_cast<size_t>(static_cast<const char*>(zero) - bytes.data()));
}

// An IEEE 754 double, little-endian: the low word holds the low 32 bits of the
// fraction; the high word the sign (bit 31), the biased exponent (bits 20 to
// 30) and the high 20 bits of the fraction.
void put_float_text(Listing& out, uint32_t low, uint32_t high) {
  unsigned exponent = (high >> 20) & 0x7FF;
  bool fraction = (high & 0xFFFFF) != 0 || low != 0;
  if (exponent == 0x7FF) {
    out.put(fraction ? "NaN\n" : "Inf\n");
    return;
  }
  if (exponent == 0 && !fraction) {
    out.put("Zero\n");
    return;
  }
  uint64_t bits = static_cast<uint64_t>(high) << 32 | low;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  // Fixed-point notation prints every integer digit: up to 309 of them.
  char digits[400];
  int length = std::snprintf(digits, sizeof digits, "%f\n", value);
  out.put(digits, static_cast<size_t>(length));
}

// A number below 1000 in decimal, written into `digits`. (The labels are
// made for every procedure: formatted printing would cost more here than
// the rest of the header.)
std::string_view small_decimal(unsigned value, char (&digits)[4]) {
  char* end = digits + sizeof digits;
  char* start = end;
  do {
    *--start = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && start != digits);
  return std::string_view(start, static_cast<size_t>(end - start));
}

// A label and a word in four hex digits, on a line of their own.
void put_word_line(Listing& out, std::string_view label, uint16_t value) {
  out.put(label);
  out.hex(value, 4);
  out.ch('\n');
}

// A frame location in four hex digits between a label and a decimal value:
// "String location  : '0012' , size : 5".
void put_location_line(Listing& out, std::string_view label, uint16_t location, std::string_view between,
                       int32_t value) {
  out.put(label);
  out.hex(location, 4);
  out.put(between);
  out.dec(value);
  out.ch('\n');
}

}  // namespace

void ListingPrinter::list(InStream& stream) { decode_module(stream, *this); }

void ListingPrinter::text(std::string_view bytes) { out.put(up_to_zero(bytes)); }

void ListingPrinter::signature(std::string_view bytes) {
  series3 = true;
  out.put("Ident  : '");
  text(bytes);
  out.put("'\n");
}

void ListingPrinter::header_field(HeaderField field, uint32_t value) {
  const Label& label = (series3 ? series3_header_labels : header_labels)[static_cast<int>(field)];
  out.put(label.text);
  out.hex(value, label.width);
  out.put(label.end);
}

void ListingPrinter::path(std::string_view bytes) {
  out.put("Path : '");
  text(bytes);
  out.put("'\n\n");
}

void ListingPrinter::opx_count(unsigned count) {
  out.dec(static_cast<int32_t>(count));
  out.put(" OPX names\n");
}

void ListingPrinter::opx_entry(std::string_view name, uint32_t uid) {
  out.put("OPX : '");
  text(name);
  out.put("' , ID : ");
  out.hex(uid, 8);
  out.put(" ,Rev. : ");
}

void ListingPrinter::opx_revision(uint16_t revision) {
  out.hex(revision, 4);
  out.ch('\n');
}

void ListingPrinter::opx_end() { out.ch('\n'); }

void ListingPrinter::procedure_entry(std::string_view name, uint32_t header_position, uint16_t line) {
  out.put("Procedure name   : '");
  text(name);
  out.put("' , Start : ");
  out.hex(header_position, 8);
  out.put(" , line number : ");
  out.dec(line);
  out.ch('\n');
}

void ListingPrinter::procedure_word(ProcedureWord word, uint16_t value) {
  put_word_line(out, procedure_labels[static_cast<int>(word)], value);
}

// The labels of a procedure are made from its parameters on.
void ListingPrinter::parameters_start() {
  refs_.clear_refs();
  out.put("Parameters : ");
}

void ListingPrinter::parameter_count(unsigned count) { parameters = count; }

void ListingPrinter::parameter_type(unsigned index, unsigned count, uint8_t type) {
  parameter_types[index] = type;
  out.put(type_text(type));
  out.ch(index + 1 < count ? ',' : ' ');
}

// The type codes are stored last parameter first and printed as stored; the
// frame slots run first parameter first, so slot i (at 2 * i) takes the type
// of byte p - 1 - i. The labels are made once every code has been read.
void ListingPrinter::parameters_end() {
  out.ch('\n');
  for (unsigned i = 0; i < parameters; ++i) {
    char number[4];
    refs_.add_ref(REF_PARAMETER | (2 * i), {"Parameter ", small_decimal(i, number), " Type ",
                                            type_text(parameter_types[parameters - 1 - i])});
  }
}

void ListingPrinter::declaration_table(uint16_t size) {
  put_word_line(out, "Global Declaration Table : ", size);
}

void ListingPrinter::declaration_name(std::string_view name) {
  out.put("Global declarat. : '");
  text(name);
  out.ch('\'');
}

void ListingPrinter::declaration(std::string_view name, uint8_t type, uint16_t offset) {
  out.put(type_text(type));
  out.put(" , offset : ");
  out.hex(offset, 4);
  out.ch('\n');
  refs_.add_ref(REF_DECLARATION | offset, {"Global decl. : ", name});
}

void ListingPrinter::call_table(uint16_t size) { put_word_line(out, "Procedure call Table : ", size); }

void ListingPrinter::call(std::string_view name, uint8_t arguments, uint16_t position) {
  out.put("Procedure call   : '");
  text(name);
  out.put("' , parameters : ");
  out.dec(arguments);
  out.ch('\n');
  char number[4];
  refs_.add_ref(REF_CALL | position,
                {"Procedure call : ", name, " (", small_decimal(arguments, number), " parameters)"});
}

void ListingPrinter::external_name(std::string_view name, uint16_t slot) {
  out.put("Global reference : '");
  text(name);
  out.put("' , type : ");
  refs_.add_ref(REF_GLOBAL_REF | slot, {"Global reference to : ", name});
}

void ListingPrinter::external_type(uint8_t type) {
  out.put(type_text(type));
  out.ch('\n');
}

void ListingPrinter::string_location(uint16_t location, uint8_t size) {
  put_location_line(out, "String location  : '", location, "' , size : ", size);
}

void ListingPrinter::array_location(uint16_t location, uint16_t count) {
  put_location_line(out, "Array location   : '", location, "' , elements : ", count);
}

void ListingPrinter::frame_start(FrameArea area, uint16_t start) {
  const Area& a = frame_areas[static_cast<int>(area)];
  put_word_line(out, a.label, start);
  refs_.maj_ref(a.kind, start);
}

void ListingPrinter::code(InStream& stream, uint64_t position, uint16_t length) {
  refs_.index_refs();
  out.ch('\n');
  decodeoplsrc(stream, position, length, table, *this);
  out.ch('\n');
}

void ListingPrinter::unknown_opcode(uint8_t code) {
  out.put("??? ");
  out.hex(code, 0);
  out.ch('\n');
}

void ListingPrinter::unknown_extension(uint8_t code, uint8_t extension) {
  out.put("??? ");
  out.hex(code, 0);
  out.ch('-');
  out.hex(extension, 0);
  out.ch('\n');
}

void ListingPrinter::stack_ref(uint16_t value) {
  out.hex(value, 4);
  out.put(" -> ", 4);
  refs_.find_ref(value, out);
}

void ListingPrinter::float_value(uint32_t low, uint32_t high) {
  out.hex(low, 8);
  out.ch(',');
  out.hex(high, 8);
  out.put(" ->", 3);
  put_float_text(out, low, high);
}

void ListingPrinter::string_value(std::string_view bytes) {
  out.ch('\'');
  text(bytes);
  out.put("'\n", 2);
}

void ListingPrinter::name_list_field(uint8_t type, std::string_view name) {
  out.hex(type, 2);
  out.ch(' ');
  text(name);
  out.ch(' ');
}

void ListingPrinter::jump_count(unsigned count) {
  out.ch(' ');
  out.hex(count, 2);
  out.ch('\n');
}

void ListingPrinter::opx_number(uint8_t number) {
  out.put("OPX ");
  out.hex(number, 4);
  out.put(" FNCT ");
}

}  // namespace kestren
