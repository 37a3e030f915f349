#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vt {

// Reads text lines of any length and keeps the first max_chars characters of each; the rest of
// a longer line is dropped rather than read as a line of its own. The line end (LF or CR LF) is
// removed and a NUL byte ends the kept text.
class CutLineReader {
public:
  CutLineReader(const std::filesystem::path& path, std::size_t max_chars);
  ~CutLineReader();
  CutLineReader(const CutLineReader&) = delete;
  CutLineReader& operator=(const CutLineReader&) = delete;

  bool is_open() const { return file_ != nullptr; }
  bool next(std::string& line);
  void rewind();

private:
  std::FILE* file_ = nullptr;
  std::size_t max_chars_;
  std::uintmax_t read_ = 0;  // bytes taken so far; the reader stops at the text-file bound
};

// Longest line the simulation's text files are read with.
inline constexpr std::size_t sim_line_chars = 255;

// The first max_chars characters.
std::string cut_text(std::string_view text, std::size_t max_chars);

// A number at text[pos] after blanks, as "%lf" / "%d" take one; pos moves past it. Non-finite
// values and text that starts with no number give nullopt. Integers saturate at the 32-bit range.
std::optional<double> scan_double(std::string_view text, std::size_t& pos);
std::optional<std::int32_t> scan_int(std::string_view text, std::size_t& pos);
inline std::optional<double> scan_double(std::string_view text)
{
  std::size_t pos = 0;
  return scan_double(text, pos);
}
inline std::optional<std::int32_t> scan_int(std::string_view text)
{
  std::size_t pos = 0;
  return scan_int(text, pos);
}

bool all_digits(std::string_view text);

} // namespace vt
