/*
 * Checks crc32 on empty input, the standard check string and a pangram, and that seeding a second
 * call with the first call's result equals one call over the joined bytes.
 */
#include "numeric/checksum.h"

#include <gtest/gtest.h>

#include <string_view>

namespace vt {
namespace {

std::span<const unsigned char> bytes_of(std::string_view s)
{
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

TEST(Crc32, KnownValuesAndChaining)
{
  EXPECT_EQ(crc32(bytes_of("")), 0u);
  EXPECT_EQ(crc32(bytes_of("123456789")), 0xCBF43926u);  // the standard check value
  EXPECT_EQ(crc32(bytes_of("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
  EXPECT_EQ(crc32(bytes_of("6789"), crc32(bytes_of("12345"))), 0xCBF43926u);
}

} // namespace
} // namespace vt
