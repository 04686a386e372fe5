// UID checksum.
#include "objfile/uid_checksum.h"

#include <array>

namespace kestren {
namespace {

uint16_t crc16(const uint8_t* bytes, int count) {
  uint16_t crc = 0;
  for (int i = 0; i < count; ++i) {
    crc = static_cast<uint16_t>(crc ^ (bytes[i] << 8));
    for (int bit = 0; bit < 8; ++bit) {
      // Bit 15 is tested before the shift pushes it out; the cast keeps the register at 16 bits.
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}

}  // namespace

uint32_t uid_checksum(uint32_t uid1, uint32_t uid2, uint32_t uid3) {
  const uint32_t uids[3] = {uid1, uid2, uid3};
  std::array<uint8_t, 6> even{}, odd{};
  for (int i = 0; i < 12; ++i) {
    // Low byte first: i = 5 takes bits 8 to 15 of uid2 and lands in odd[2].
    uint8_t byte = static_cast<uint8_t>(uids[i / 4] >> (8 * (i % 4)));
    (i % 2 == 0 ? even : odd)[i / 2] = byte;
  }
  return static_cast<uint32_t>(crc16(odd.data(), 6)) << 16 | crc16(even.data(), 6);
}

}  // namespace kestren
