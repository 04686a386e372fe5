// File names as messages write them: a message is always one line, and a
// name cannot move the cursor or retitle the terminal it is read on.
#pragma once

#include <string>
#include <string_view>

namespace kestren {

// `name` with its control characters written as escapes: tab, line feed and
// carriage return as \t, \n and \r, every other C0 control, DEL and the C1
// controls (a byte 0x80 to 0x9f that is not part of a UTF-8 character, or
// the UTF-8 form of U+0080 to U+009F) as \xHH per byte. Every other byte,
// the backslash of a Windows path included, stays as it is.
std::string escaped_name(std::string_view name);

}  // namespace kestren
