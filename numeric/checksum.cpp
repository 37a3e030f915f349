/*
 * Computes CRC-32 from a 256-entry table built at compile time, with one lookup per byte.
 */
#include "numeric/checksum.h"

#include <array>

namespace vt {

namespace {

constexpr std::array<std::uint32_t, 256> make_table()
{
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // Each entry is the result of shifting its byte value through eight bit steps.
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}

constexpr auto table = make_table();

} // namespace

std::uint32_t crc32(std::span<const unsigned char> bytes, std::uint32_t previous)
{
  // Inverting on entry and on exit lets a result be passed back as previous to continue over
  // further bytes.
  std::uint32_t c = ~previous;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return ~c;
}

} // namespace vt
