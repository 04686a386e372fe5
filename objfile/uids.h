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

// The device's program files (progfile/device_file.h): their UIDs 2 and 3,
// and the UIDs of the sections after the text section.
constexpr uint32_t kUidProgramText = 0x1000006D;    // UID 2 of a device program file
constexpr uint32_t kUidProgramEditor = 0x10000085;  // its UID 3, and the text section's UID
constexpr uint32_t kUidPageLayout = 0x10000105;     // the page layout section
constexpr uint32_t kUidApplicationId = 0x10000089;  // the application-id section

}  // namespace kestren
