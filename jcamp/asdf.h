#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// One data line of a JCAMP-DX table decoded: the values in the order they stand, every ordinate
// form expanded (AFFN, PAC, SQZ, DIF, DUP and their mixtures).
struct AsdfLine {
  std::vector<double> values;
  // The last value came from a difference (also through a DUP of one): the next line of an
  // (X++(Y..Y)) table then repeats it as its first ordinate, the Y check.
  bool ends_in_dif = false;
  // Resolution of the first value as written (1 for "123", 0.01 for "1.23"), for the X check.
  double first_resolution = 1.0;
};

// Decodes one line. With leading_abscissa the first value is an X: a difference or a repeat
// right after it has nothing to refer to. "$$" starts a comment. nullopt on success, else what
// is wrong with the line. A repeat that takes the line beyond max_values values is refused.
inline constexpr std::size_t max_asdf_line_values = std::size_t{1} << 24;
std::optional<std::string> decode_asdf(std::string_view line, bool leading_abscissa, AsdfLine& out,
                                       std::size_t max_values = max_asdf_line_values);

// Encodes integer ordinates as differences with repeats (DIFDUP) after an AFFN abscissa: each
// line starts with the X text and an SQZ value, and each line but the last ends with the value
// the next one repeats as its Y check. Lines hold at most max_chars characters (at least one
// ordinate and its check), the abscissa of a line being x_text(index of its first ordinate).
template <typename XText>
std::vector<std::string> encode_difdup(const std::vector<long long>& y, std::size_t max_chars, XText x_text);

// SQZ / DIF form of one integer: the sign and first digit folded into one letter.
std::string sqz_text(long long v);
std::string dif_text(long long v);
// The DUP form of a repeat count (2 and more).
std::string dup_text(long long count);

template <typename XText>
std::vector<std::string> encode_difdup(const std::vector<long long>& y, std::size_t max_chars, XText x_text)
{
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < y.size()) {
    std::string line = x_text(i) + sqz_text(y[i]);
    std::size_t last = i;  // index of the last ordinate on the line
    while (last + 1 < y.size()) {
      const long long d = y[last + 1] - y[last];
      std::size_t run = 1;
      while (last + 1 + run < y.size() && y[last + 1 + run] - y[last + run] == d) ++run;
      std::string piece = dif_text(d);
      if (run > 1) piece += dup_text(static_cast<long long>(run));
      // Room is kept for nothing more: the next line repeats the last value as its check.
      if (line.size() + piece.size() > max_chars && last > i) break;
      line += piece;
      last += run;
    }
    lines.push_back(std::move(line));
    // The check value opens the next line. After the last point a line of the check value alone
    // closes the table, for readers that take the last value of every DIF line as a check.
    if (last + 1 < y.size()) {
      i = last;
    } else {
      if (last > i) lines.push_back(x_text(last) + sqz_text(y[last]));
      i = y.size();
    }
  }
  return lines;
}

} // namespace vt
