// The UIDs that say what a file is, as the ER5 translator and the device's
// program editor write them (each file begins with three UIDs and their
// checksum, uid_checksum.h).
#pragma once

#include <cstdint>

namespace kestren {

constexpr uint32_t kUidObject = 0x10000037;  // UID 1 of a module and of a device program file
constexpr uint32_t kUidOpo = 0x10000073;     // UID 2 of an .opo
constexpr uint32_t kUidApp = 0x10000074;     // UID 2 of an .app (UID 3 is the APP's)
constexpr uint32_t kUidOpl = 0x10000168;     // UID 3 of an .opo, and the second header's UID 4

}  // namespace kestren
