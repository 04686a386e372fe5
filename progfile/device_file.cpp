// Reading and writing the device's program files.
#include "progfile/device_file.h"

#include <array>
#include <cstring>

#include "objfile/target.h"
#include "objfile/uid_checksum.h"

namespace kestren {
namespace {

// The text section, at 20: these bytes, then the compact length at 36.
constexpr size_t kTextSection = 20;
// Recognises, reads and writes the device's program files. Reading checks from the outside in: the
// UIDs and their checksum, the section table and its offsets, then the text's length, with bounds
// tested before the bytes are read; the first failure is returned as a message. The text is copied
// out after the last check, so a failed read leaves the caller's DeviceFile untouched. Writing
// goes front to back: header, length, text, then a fixed tail whose four offsets are patched to
// where the text ends. Both sides share these constants, so a change must suit both.
constexpr uint8_t kTextSectionStart[16] = {0x5C, 0x00, 0x00, 0x10, 0x63, 0x00, 0x00, 0x10,
                                           0x00, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x10};
constexpr size_t kLengthAt = 36;

// What the device writes after the text (E is the file offset where the
// text ends): 166 bytes of layout records, then the section table at E + 166
// (three entries: the text section at 20, the page layout at E + 16, the
// application id at E + 151). The same in every file but for four 32-bit
// file offsets, zero here and set by kAfterTextOffsets.
constexpr const char* kAfterText[] = {
    // E + 0: layout records
    "01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00 d0 02 00 00 d0 02 00 00",
    "a0 05 00 00 a0 05 00 00 a0 05 00 00 a0 05 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00",
    // E + 57: a record that refers to E (at E + 65)
    "5c 00 00 10 63 00 00 10 00 00 00 00 65 00 00 10 00 00 00 00 66 00 00 10 00 00 00 00",
    "64 00 00 10 02 06 01 00 00 00 00 00 00 00 00 00 00 00 00",
    // E + 104: one that refers to E + 8 (at E + 112)
    "5c 00 00 10 63 00 00 10 00 00 00 00 65 00 00 10 00 00 00 00 66 00 00 10 00 00 00 00",
    "64 00 00 10 02 06 fd 00 00 10 82 2e 00 00 c6 41 00 00 00",
    // E + 151: the application-id section
    "85 00 00 10 2a 54 65 78 74 45 64 2e 61 70 70",
    // E + 166: the section table; its last two offsets at E + 179 and E + 187
    "06 85 00 00 10 14 00 00 00 05 01 00 10 00 00 00 00 89 00 00 10 00 00 00 00",
};
constexpr size_t kAfterTextSize = 191;
constexpr size_t kSectionTableAfterText = 166;
struct OffsetSlot {
  size_t at;       // past E
  uint32_t value;  // E + value
};
// With the text ending at file offset 1000, the slot at 179 gets 1016 and the one at 187 gets
// 1151.
constexpr OffsetSlot kAfterTextOffsets[] = {{65, 0}, {112, 8}, {179, 16}, {187, 151}};

// The rows above as bytes; `count` is how many they hold.
constexpr std::array<uint8_t, kAfterTextSize> after_text_template(size_t& count) {
  std::array<uint8_t, kAfterTextSize> bytes{};
  count = 0;
  for (const char* row : kAfterText) {
    for (const char* p = row; *p != '\0';) {
      if (*p == ' ') {
        ++p;
        continue;
      }
      auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
      // Bytes past the array are counted but not stored, so a row too many shows up in the count
      // that the static_assert tests instead of as an overrun.
      if (count < bytes.size()) bytes[count] = static_cast<uint8_t>(digit(p[0]) << 4 | digit(p[1]));
      ++count;
      p += 2;
    }
  }
  return bytes;
}

constexpr size_t after_text_count() {
  size_t count = 0;
  after_text_template(count);
  return count;
}
static_assert(after_text_count() == kAfterTextSize, "the bytes after the text are 191");

uint32_t u32(std::string_view bytes, size_t at) {
  // Each byte goes through uint8_t first: where char is signed, 85 would otherwise widen to
  // FFFFFF85. The caller makes sure that four bytes exist at `at`.
  return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

void put32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

std::string hex8(uint32_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = digits[value & 15];
  return text;
}

// A text conversion writes EF BF BD for each byte above 127.
bool has_replacement_characters(std::string_view bytes) {
  return bytes.find("\xEF\xBF\xBD") != std::string_view::npos;
}

}  // namespace

std::string device_program_uids() { return hex8(kUidObject) + " " + hex8(kUidProgramText); }

bool is_device_program_file(std::string_view bytes) {
  return bytes.size() >= 8 && u32(bytes, 0) == kUidObject && u32(bytes, 4) == kUidProgramText;
}

bool is_module_file(std::string_view bytes) {
  const size_t signature = series3_signature.size();
  // Strictly longer than the signature, so that the zero byte after it can be read.
  if (bytes.size() > signature && bytes.substr(0, signature) == series3_signature && bytes[signature] == '\0')
    return true;
  return bytes.size() >= 8 && u32(bytes, 0) == kUidObject &&
         (u32(bytes, 4) == kUidOpo || u32(bytes, 4) == kUidApp);
}

std::string read_device_file(std::string_view bytes, DeviceFile& file) {
  const size_t size = bytes.size();
  auto cut_short = [&] { return "it is cut short (" + std::to_string(size) + " bytes)"; };
  if (!is_device_program_file(bytes)) return "its first two UIDs are not " + device_program_uids();
  if (size < 16) return cut_short();
  uint32_t uid3 = u32(bytes, 8);
  if (uid3 != kUidProgramEditor) {
    // The first two UIDs, 10000037 and 1000006D, have no byte above 127 and survive a text
    // conversion, so such a file gets this far. The third, 10000085, is stored with 85 first,
    // which the conversion turns into EF BF BD.
    if (has_replacement_characters(bytes.substr(0, 40)))
      return "its bytes above 127 were replaced by EF BF BD, as a conversion to text does (copy it again as "
             "binary)";
    return "the third UID is " + hex8(uid3) + ", not " + hex8(kUidProgramEditor);
  }
  if (u32(bytes, 12) != uid_checksum(kUidObject, kUidProgramText, kUidProgramEditor))
    return "the checksum is wrong (was it converted as text?)";
  if (size < kLengthAt + 1) return cut_short();

  // The section table: within the file, with the text section at 20.
  uint32_t table = u32(bytes, 16);
  if (table >= size) return "the section table's offset points past the end (is it cut short?)";
  if (table <= kLengthAt) return "the section table's offset points into the text section";
  unsigned twice = static_cast<uint8_t>(bytes[table]);
  if (twice == 0 || twice % 2 != 0) return "the section table is not one the editor writes";
  size_t entries = twice / 2;
  // `table` is below `size`, so this cannot wrap. Three entries need 24 bytes after the count
  // byte.
  if (size - table - 1 < entries * 8) return "the section table runs past the end";
  bool text_section = false, page_layout = false, application_id = false;
  for (size_t i = 0; i < entries; ++i) {
    size_t at = table + 1 + 8 * i;
    uint32_t offset = u32(bytes, at + 4);
    if (offset >= size) return "a section offset points past the end";
    uint32_t uid = u32(bytes, at);
    if (uid == kUidProgramEditor && offset == kTextSection) text_section = true;
    if (uid == kUidPageLayout) page_layout = true;
    // The application-id section must sit right before the table: 15 bytes before it in the
    // device's shape (E + 151 against E + 166), 5 in the two-entry one. A mismatch does not fail
    // the read; it leaves the shape as Other.
    if (uid == kUidApplicationId) application_id = offset == table - (entries == 2 ? 5 : 15);
  }
  if (!text_section) return "the section table has no text section at 20";
  if (std::memcmp(bytes.data() + kTextSection, kTextSectionStart, sizeof kTextSectionStart) != 0)
    return "the text section does not begin as the editor writes it";

  // The text's length: low bit 0, one byte; 01, two; 011, four.
  uint8_t first = static_cast<uint8_t>(bytes[kLengthAt]);
  size_t form, length;
  if ((first & 1) == 0) {
    form = 1;
    length = first >> 1;
  } else if ((first & 3) == 1) {
    form = 2;
    if (size < kLengthAt + 2) return cut_short();
    // A length of 200 is stored as 200 << 2 | 1 = 801, bytes 21 03: the low bits of 21 are 01, and
    // 0321 >> 2 gives 200 back.
    length =
        (static_cast<size_t>(first) | static_cast<size_t>(static_cast<uint8_t>(bytes[kLengthAt + 1])) << 8) >>
        2;
  } else if ((first & 7) == 3) {
    form = 4;
    if (size < kLengthAt + 4) return cut_short();
    length = u32(bytes, kLengthAt) >> 3;
  } else {
    return "the text length is in no form the editor writes";
  }
  size_t text_at = kLengthAt + form;
  // Compared with what is left instead of being added first, so a large length cannot overflow.
  if (length > size - text_at) return "the text length points past the end";
  size_t end = text_at + length;
  if (end > table) return "the text runs into the section table";

  file.text.assign(bytes.substr(text_at, length));
  file.length_bytes = static_cast<unsigned>(form);
  file.shape = DeviceFile::Shape::Other;
  // A shape needs exact sizes: the device's tail is 166 bytes of records and a 25-byte table, 191
  // in all; the PC's is 5 bytes and a 17-byte table. Anything else that passed the checks is still
  // read, as Other.
  if (entries == 3 && page_layout && application_id && table == end + kSectionTableAfterText &&
      size == end + kAfterTextSize) {
    file.shape = DeviceFile::Shape::Device;
  } else if (entries == 2 && application_id && table == end + 5 && size == table + 17) {
    file.shape = DeviceFile::Shape::PcHeader;
  }
  return "";
}

std::string write_device_file(std::string_view text) {
  const size_t length = text.size();
  std::string out;
  // Each form gives up its tag bits: one byte holds 7 bits of length, two hold 14, four hold 29,
  // so 127 takes one byte and 128 takes two. `end` depends on the form, so both are settled before
  // the header's table offset is written.
  size_t form = length < 128 ? 1 : length < 16384 ? 2 : 4;
  size_t end = kLengthAt + form + length;
  out.reserve(end + kAfterTextSize);
  put32(out, kUidObject);
  put32(out, kUidProgramText);
  put32(out, kUidProgramEditor);
  put32(out, uid_checksum(kUidObject, kUidProgramText, kUidProgramEditor));
  put32(out, static_cast<uint32_t>(end + kSectionTableAfterText));
  out.append(reinterpret_cast<const char*>(kTextSectionStart), sizeof kTextSectionStart);
  if (form == 1) {
    out.push_back(static_cast<char>(length << 1));
  } else if (form == 2) {
    uint32_t value = static_cast<uint32_t>(length << 2 | 1);
    out.push_back(static_cast<char>(value));
    out.push_back(static_cast<char>(value >> 8));
  } else {
    // Fits 32 bits as long as the text keeps to kMaxDeviceText: 29 bits of length and 3 of tag.
    put32(out, static_cast<uint32_t>(length << 3 | 3));
  }
  out.append(text);
  size_t count = 0;
  std::array<uint8_t, kAfterTextSize> after = after_text_template(count);
  for (const OffsetSlot& slot : kAfterTextOffsets) {
    uint32_t value = static_cast<uint32_t>(end) + slot.value;
    for (int i = 0; i < 4; ++i)
      after[slot.at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
  }
  out.append(reinterpret_cast<const char*>(after.data()), after.size());
  return out;
}

}  // namespace kestren
