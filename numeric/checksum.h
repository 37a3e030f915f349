#pragma once

#include <cstdint>
#include <span>

namespace vt {

// CRC-32 (the zlib/PNG polynomial); chain calls by passing the previous result.
std::uint32_t crc32(std::span<const unsigned char> bytes, std::uint32_t previous = 0);

} // namespace vt
