/*
 * Decodes and encodes the compressed ordinate forms of JCAMP-DX data lines. decode_asdf walks a
 * line token by token: plain numbers and SQZ letters give absolute values, DIF letters add to the
 * last value, and DUP letters repeat the last value or, after a DIF, the last step. scan_number
 * reads the digits that follow a sign or letter, and letter maps each compression letter to its
 * kind and signed digit. sqz_text, dif_text and dup_text fold a number's sign and first digit back
 * into one letter.
 */
#include "jcamp/asdf.h"

#include <cmath>
#include <cstdlib>

namespace vt {
namespace {

// absolute covers both plain AFFN numbers and SQZ letters.
enum class Kind { absolute, dif, dup };

bool is_digit(char c)
{
  return c >= '0' && c <= '9';
}

// The value a compression letter stands for: its kind and its signed first digit.
bool letter(char c, Kind& kind, int& digit)
{
  if (c == '@') { kind = Kind::absolute; digit = 0; return true; }
  if (c >= 'A' && c <= 'I') { kind = Kind::absolute; digit = c - 'A' + 1; return true; }
  if (c >= 'a' && c <= 'i') { kind = Kind::absolute; digit = -(c - 'a' + 1); return true; }
  if (c == '%') { kind = Kind::dif; digit = 0; return true; }
  if (c >= 'J' && c <= 'R') { kind = Kind::dif; digit = c - 'J' + 1; return true; }
  if (c >= 'j' && c <= 'r') { kind = Kind::dif; digit = -(c - 'j' + 1); return true; }
  if (c >= 'S' && c <= 'Z') { kind = Kind::dup; digit = c - 'S' + 1; return true; }
  if (c == 's') { kind = Kind::dup; digit = 9; return true; }
  return false;
}

// Reads the rest of a number after its sign or first digit: digits, a decimal point and, for
// plain numbers, an exponent. "E" and "e" are also the SQZ letters of +5 and -5 ("4597.232e9989"
// is an abscissa and an ordinate), so only a signed exponent ("1.5E+02") is one.
std::size_t scan_number(std::string_view s, std::size_t i, bool plain, bool& had_point, int& decimals)
{
  had_point = false;
  decimals = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (is_digit(c)) {
      if (had_point) ++decimals;
      ++i;
    } else if (c == '.' && !had_point) {
      had_point = true;
      ++i;
    } else if (plain && (c == 'E' || c == 'e') && i + 1 < s.size()) {
      const bool signed_digit = (s[i + 1] == '+' || s[i + 1] == '-') && i + 2 < s.size() && is_digit(s[i + 2]);
      if (!signed_digit) break;
      i += 2;
      while (i < s.size() && is_digit(s[i])) ++i;
      break;
    } else {
      break;
    }
  }
  return i;
}

double to_double(std::string_view text)
{
  return std::strtod(std::string(text).c_str(), nullptr);
}

} // namespace

std::optional<std::string> decode_asdf(std::string_view line, bool leading_abscissa, AsdfLine& out,
                                       std::size_t max_values)
{
  out = AsdfLine{};
  if (const auto comment = line.find("$$"); comment != std::string_view::npos) line = line.substr(0, comment);
  auto& v = out.values;
  bool last_dif = false;
  double last_step = 0.0;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == ',' || c == ';' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    Kind kind = Kind::absolute;
    int digit = 0;
    bool had_point = false;
    int decimals = 0;
    double value = 0.0;
    if (c == '+' || c == '-' || c == '.' || is_digit(c)) {
      const std::size_t start = i;
      const std::size_t end = scan_number(line, c == '+' || c == '-' ? i + 1 : i, true, had_point, decimals);
      // A sign or point with nothing numeric after it ("-" or ".") is refused; a single digit is a
      // number.
      if (end == start + 1 && !is_digit(c)) return std::string("a sign without a number");
      value = to_double(line.substr(start, end - start));
      i = end;
    } else if (letter(c, kind, digit)) {
      const std::size_t start = i + 1;
      const std::size_t end = scan_number(line, start, false, had_point, decimals);
      // The letter's digit is put back in front of the remaining digits before parsing: "J23"
      // gives a DIF of 123, and "j5" one of -15.
      const double magnitude = to_double(std::to_string(std::abs(digit)) + std::string(line.substr(start, end - start)));
      value = digit < 0 ? -magnitude : magnitude;
      i = end;
    } else if (c == '?') {
      return std::string("a missing value ('?')");
    } else {
      return std::string("an unexpected character '") + c + "'";
    }
    // strtod yields infinity for an exponent out of range.
    if (!std::isfinite(value)) return std::string("a number out of range");

    // Resolution comes from the first value only: "1.23" has two decimals, giving 0.01.
    if (v.empty()) out.first_resolution = std::pow(10.0, -decimals);
    if (kind == Kind::absolute) {
      v.push_back(value);
      last_dif = false;
      continue;
    }
    // A DIF or DUP needs an ordinate before it; with a leading abscissa, the first value is X and
    // does not qualify.
    if (v.empty() || (leading_abscissa && v.size() == 1))
      return std::string(kind == Kind::dif ? "a difference" : "a repeat") + " with no ordinate before it";
    if (kind == Kind::dif) {
      v.push_back(v.back() + value);
      last_step = value;
      last_dif = true;
      continue;
    }
    // The count includes the value already stored, so "S" (1) adds nothing, and a count with a
    // point or below 1 is refused.
    if (had_point || value < 1.0) return std::string("a repeat count below 1");
    // More values than the table can hold, from one line: damage, not data (and no runaway memory).
    if (static_cast<double>(v.size()) + value > static_cast<double>(max_values))
      return std::string("a repeat count too large");
    const auto repeats = static_cast<std::size_t>(value) - 1;
    // After an absolute value the DUP repeats it ("AT" gives 1, 1); after a DIF it continues the
    // step ("AJT" gives 1, 2, 3).
    if (!last_dif) {
      const double repeated = v.back();
      v.insert(v.end(), repeats, repeated);
      continue;
    }
    v.reserve(v.size() + repeats);
    for (std::size_t k = 0; k < repeats; ++k) v.push_back(v.back() + last_step);
  }
  // A DUP leaves last_dif as it was, so ends_in_dif also holds after a DUP of a difference.
  out.ends_in_dif = last_dif;
  return std::nullopt;
}

// 123 gives "A23", -45 gives "d5" and 0 gives "@".
std::string sqz_text(long long v)
{
  const std::string digits = std::to_string(v < 0 ? -v : v);
  const int first = digits[0] - '0';
  const char c = first == 0 ? '@' : (v < 0 ? static_cast<char>('a' + first - 1) : static_cast<char>('A' + first - 1));
  return c + digits.substr(1);
}

// Same folding with the DIF letters: 25 gives "K5" and -3 gives "l".
std::string dif_text(long long v)
{
  const std::string digits = std::to_string(v < 0 ? -v : v);
  const int first = digits[0] - '0';
  const char c = first == 0 ? '%' : (v < 0 ? static_cast<char>('j' + first - 1) : static_cast<char>('J' + first - 1));
  return c + digits.substr(1);
}

// 12 gives "S2" and 9 gives "s"; the count must be at least 1 for the letter to be valid.
std::string dup_text(long long count)
{
  const std::string digits = std::to_string(count);
  const int first = digits[0] - '0';
  return (first == 9 ? 's' : static_cast<char>('S' + first - 1)) + digits.substr(1);
}

} // namespace vt
