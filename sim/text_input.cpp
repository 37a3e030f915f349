/*
 * Reads text files line by line and scans numbers out of text. CutLineReader keeps at most
 * max_chars characters of each line and counts the bytes it reads across calls, so a file longer
 * than max_text_file_bytes stops early until rewind() resets the count. scan_double and scan_int
 * skip blanks, accept one leading plus sign and move pos past the number only when they succeed.
 */
#include "sim/text_input.h"

#include "core/text_file.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <system_error>

namespace vt {
namespace {

bool is_blank(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::size_t skip_blanks(std::string_view text, std::size_t pos)
{
  while (pos < text.size() && is_blank(text[pos])) ++pos;
  return pos;
}

} // namespace

CutLineReader::CutLineReader(const std::filesystem::path& path, std::size_t max_chars)
  : file_(open_regular_file(path)), max_chars_(max_chars)
{
}

CutLineReader::~CutLineReader()
{
  if (file_) std::fclose(file_);
}

bool CutLineReader::next(std::string& line)
{
  line.clear();
  if (!file_) return false;
  int c = std::getc(file_);
  // The check is on the running total, so once the cap is reached every call returns false, even
  // if the file goes on.
  if (c == EOF || read_ >= max_text_file_bytes) return false;
  bool ended = false;  // a NUL ends the kept text, as in a C string
  std::size_t kept_raw = 0;
  // Characters past the kept limit are still read, so the next call starts at the next line and
  // not partway through this one.
  for (; c != EOF && c != '\n' && ++read_ < max_text_file_bytes; c = std::getc(file_)) {
    if (c == '\0') ended = true;
    if (!ended && kept_raw < max_chars_ + 1) {
      line.push_back(static_cast<char>(c));
      ++kept_raw;
    }
  }
  // One character more than the limit was kept so that a CR right before the line end can go.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // With max_chars 3, "abc\r" keeps four characters and loses the CR, giving "abc"; "abcd" is cut
  // to "abc".
  if (line.size() > max_chars_) line.resize(max_chars_);
  return true;
}

void CutLineReader::rewind()
{
  if (file_) std::rewind(file_);
  // Resetting the count lets a second pass read as far as the first one did.
  read_ = 0;
}

std::string cut_text(std::string_view text, std::size_t max_chars)
{
  return std::string(text.substr(0, max_chars));
}

std::optional<double> scan_double(std::string_view text, std::size_t& pos)
{
  std::size_t p = skip_blanks(text, pos);
  if (p < text.size() && text[p] == '+') {
    // from_chars takes no plus sign; a second sign after it is no number.
    if (p + 1 < text.size() && text[p + 1] == '-') return std::nullopt;
    ++p;
  }
  double v = 0.0;
  const auto [end, ec] = std::from_chars(text.data() + p, text.data() + text.size(), v, std::chars_format::general);
  // A NaN or infinity counts as no number, and pos is left unchanged on any failure.
  if (ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  pos = static_cast<std::size_t>(end - text.data());
  return v;
}

std::optional<std::int32_t> scan_int(std::string_view text, std::size_t& pos)
{
  std::size_t p = skip_blanks(text, pos);
  if (p < text.size() && text[p] == '+') {
    if (p + 1 < text.size() && text[p + 1] == '-') return std::nullopt;
    ++p;
  }
  long long v = 0;
  const auto [end, ec] = std::from_chars(text.data() + p, text.data() + text.size(), v);
  if (ec == std::errc::invalid_argument) return std::nullopt;
  // An overlong number saturates by its sign instead of failing, and the end pointer still moves
  // past its digits.
  if (ec == std::errc::result_out_of_range) v = (p < text.size() && text[p] == '-') ? LLONG_MIN : LLONG_MAX;
  pos = static_cast<std::size_t>(end - text.data());
  // The result is clamped to 32 bits: "99999999999" gives INT_MAX.
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<std::int32_t>(v);
}

bool all_digits(std::string_view text)
{
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

} // namespace vt
