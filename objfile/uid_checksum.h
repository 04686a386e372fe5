// The checksum word of a module's first header, computed from its three UIDs.
#pragma once

#include <cstdint>

namespace kestren {

// The 12 UID bytes in file order (each UID little-endian) are split into the
// bytes at even positions and those at odd positions; each half goes through
// CRC-16 (polynomial 0x1021, initial value 0, no reflection, no final xor).
// The even half's CRC is the low 16 bits, the odd half's the high 16 bits.
// For 0x10000037, 0x10000073, 0x10000168 it is 0x6639BCE7.
uint32_t uid_checksum(uint32_t uid1, uint32_t uid2, uint32_t uid3);

}  // namespace kestren
