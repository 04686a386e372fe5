// The translators whose modules the tools read and write, and everything
// that differs between their modules: one row per target, so that the
// readers, the rebuilder and the translator ask this table rather than test
// a version of their own.
//
// Two file layouts exist. ER5 modules start with three UIDs and keep a path
// and an OPX table. Series 3 modules start with the text OPLObjectFile** and
// a zero byte; their headers hold 16-bit positions, the source's bare name
// and no OPX table:
//   position 0    the signature (16 bytes), the format version word (1),
//                 the 16-bit position H of the second header
//   position 20   the source name, a short string (the second header
//                 follows it directly)
//   H             the file's length (32-bit), the translator and runtime
//                 version words, the 32-bit position of the procedure table
//   H + 12        the procedures, then the procedure table (as in ER5), whose
//                 end byte is the file's last byte.
// A procedure header is the ER5 one, except that the 0x110F translator
// writes no first word (the header's byte size): its code follows the
// array fixups.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestren {

enum class Layout : uint8_t { er5, series3 };

struct Target {
  std::string_view name;  // the word kestren-tran --target takes
  Layout layout;
  uint16_t translator;  // the translator and runtime version words
  // The procedure header opens with the byte size of the rest of the
  // header (ER5's "Procedure offset"); without it the code follows the
  // array fixups.
  bool header_size_word;
  bool opx;  // the module may have an OPX table
};

// What the OPL of a layout's modules has, row by row, is the per-opcode data
// (optable/opsource.tab: the rows only one layout has; ADDR's result, the
// addresses and font IDs, a long on ER5 and an integer on Series 3).
inline constexpr Target targets[] = {
    {"er5", Layout::er5, 0x200A, true, true},
    {"s3", Layout::series3, 0x110F, false, false},
    {"s3a", Layout::series3, 0x111F, true, false},
};

// ER5's row.
inline constexpr const Target& er5_target = targets[0];

// The Series 3 signature: this text, then a zero byte.
inline constexpr std::string_view series3_signature = "OPLObjectFile**";
// The Series 3 first header: signature (16 bytes), format version, the
// second header's position; the source name follows at this position.
inline constexpr uint32_t series3_name_position = 20;
// The format version word of every Series 3 module seen.
inline constexpr uint16_t series3_format_version = 1;

// The row of a --target word; nullptr when there is none.
const Target* find_target(std::string_view name);

// The row that describes a module of this layout and translator version.
// A version that no row has is read as the layout's last row (for Series 3,
// with the header's size word, as every translator but 0x110F writes it).
const Target& target_of(Layout layout, uint16_t translator);

}  // namespace kestren
