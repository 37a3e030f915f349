#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vt::test {

// A DISNMR/DISMSL file built word by word: 24-bit words, most significant byte first, the
// signature in word 0, a 256-word header, then the data words.
struct AspectImage {
  std::vector<unsigned char> bytes = std::vector<unsigned char>(256 * 3, 0);

  AspectImage()
  {
    bytes[0] = 71;
    bytes[1] = 132;
    bytes[2] = 245;
  }
  void word(std::size_t i, std::uint32_t w)
  {
    if (bytes.size() < 3 * (i + 1)) bytes.resize(3 * (i + 1), 0);
    bytes[3 * i] = static_cast<unsigned char>(w >> 16);
    bytes[3 * i + 1] = static_cast<unsigned char>(w >> 8);
    bytes[3 * i + 2] = static_cast<unsigned char>(w);
  }
  void integer(std::size_t i, std::int32_t v) { word(i, static_cast<std::uint32_t>(v) & 0xffffff); }
  // mantissa m (37-bit two's complement) and exponent e: the value m x 2^(e - 36).
  void real_parts(std::size_t i, std::int64_t m, int e)
  {
    const auto u = static_cast<std::uint64_t>(m) & ((std::uint64_t{1} << 37) - 1);
    word(i, static_cast<std::uint32_t>(u >> 13));
    word(i + 1, static_cast<std::uint32_t>((e >> 3) << 16 | ((e & 7) << 5 | ((u >> 8) & 0x1f)) << 8 | (u & 0xff)));
  }
  // A value that fits 36 bits of mantissa exactly (|v| >= 0.5, or 0).
  void real(std::size_t i, double v)
  {
    if (v == 0.0) return real_parts(i, 0, 0);
    int x = 0;
    const double f = std::frexp(v, &x);
    real_parts(i, static_cast<std::int64_t>(std::ldexp(f, 35)), x + 1);
  }
  // Four 6-bit codes per word; the text ends with a 0 code when it is shorter than 4 x words.
  void text(std::size_t i, const std::string& s, std::size_t words)
  {
    for (std::size_t k = 0; k < words; ++k) {
      std::uint32_t w = 0;
      for (std::size_t c = 0; c < 4; ++c) {
        const std::size_t at = 4 * k + c;
        unsigned code = 0;
        if (at < s.size()) {
          const unsigned char ch = static_cast<unsigned char>(s[at]);
          code = ch == 64 ? 32 : ch >= 65 && ch <= 95 ? ch - 64 : ch;
        }
        w = w << 6 | (code & 0x3f);
      }
      word(i + k, w);
    }
  }
  void data(const std::vector<std::int32_t>& values)
  {
    for (std::size_t k = 0; k < values.size(); ++k) integer(256 + k, values[k]);
  }
  std::string file(bool swapped = false) const
  {
    std::string out(bytes.begin(), bytes.end());
    if (swapped)
      for (std::size_t i = 0; i + 2 < out.size(); i += 3) std::swap(out[i], out[i + 2]);
    return out;
  }
};

// The DISNMR header of the reader tests: N data words, NS 16, TD, width 5000 Hz, carrier offset
// 100 Hz, SF 400 MHz, offset O 2500 Hz (word 159, or 184 for DISMSL), PULPROG "ZG30".
inline AspectImage aspect_sample(const std::vector<std::int32_t>& data, bool dismsl = false)
{
  AspectImage a;
  a.integer(40, static_cast<std::int32_t>(data.size()));
  a.integer(42, 16);
  a.integer(43, static_cast<std::int32_t>(data.size()));
  a.real(53, 5000.0);
  a.real(57, 100.0);
  a.real(77, 400.0);
  a.real(dismsl ? 184 : 159, 2500.0);
  a.text(103, "ZG30", 2);
  a.data(data);
  return a;
}

} // namespace vt::test
