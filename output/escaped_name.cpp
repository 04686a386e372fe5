// Escaping the control characters of file names for messages.
#include "output/escaped_name.h"

#include <cstddef>

namespace kestren {

namespace {

// The length of the well-formed UTF-8 character that starts at `at`, or 0.
size_t utf8_length(std::string_view text, size_t at) {
  auto byte = [&](size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
  auto in = [](unsigned value, unsigned low, unsigned high) { return value >= low && value <= high; };
  unsigned lead = byte(0);
  if (in(lead, 0xc2, 0xdf)) return in(byte(1), 0x80, 0xbf) ? 2 : 0;
  if (in(lead, 0xe0, 0xef)) {
    unsigned low = lead == 0xe0 ? 0xa0 : 0x80, high = lead == 0xed ? 0x9f : 0xbf;
    return in(byte(1), low, high) && in(byte(2), 0x80, 0xbf) ? 3 : 0;
  }
  if (in(lead, 0xf0, 0xf4)) {
    unsigned low = lead == 0xf0 ? 0x90 : 0x80, high = lead == 0xf4 ? 0x8f : 0xbf;
    return in(byte(1), low, high) && in(byte(2), 0x80, 0xbf) && in(byte(3), 0x80, 0xbf) ? 4 : 0;
  }
  return 0;
}

void escape(std::string& out, unsigned char byte) {
  static const char digits[] = "0123456789abcdef";
  switch (byte) {
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    default:
      out += "\\x";
      out += digits[byte >> 4];
      out += digits[byte & 0xf];
  }
}

}  // namespace

std::string escaped_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t at = 0; at < name.size();) {
    unsigned char byte = static_cast<unsigned char>(name[at]);
    if (byte < 0x20 || byte == 0x7f) {
      escape(out, byte);
      ++at;
    } else if (byte < 0x80) {
      out += static_cast<char>(byte);
      ++at;
    } else if (size_t length = utf8_length(name, at); length == 0) {
      // Not UTF-8: a byte of a single-byte character set, where 0x80 to
      // 0x9f are the C1 controls.
      if (byte <= 0x9f)
        escape(out, byte);
      else
        out += static_cast<char>(byte);
      ++at;
    } else if (byte == 0xc2 && static_cast<unsigned char>(name[at + 1]) <= 0x9f) {
      escape(out, byte);  // U+0080 to U+009F, the C1 controls
      escape(out, static_cast<unsigned char>(name[at + 1]));
      at += 2;
    } else {
      out.append(name, at, length);
      at += length;
    }
  }
  return out;
}

}  // namespace kestren
