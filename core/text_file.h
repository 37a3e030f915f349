#pragma once

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// printf formatting in the C locale, whatever locale a GUI toolkit has switched the process to:
// the report, the spin system and the exchange input files must keep their decimal points.
std::string c_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string c_vformat(const char* format, va_list args);

// The whole file, or nullopt when it cannot be opened or is larger than max_bytes.
std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::uintmax_t max_bytes);

// Writes to a temporary file in the same folder and renames it into place, so a crash never
// leaves half a file. Returns false when the file could not be written.
bool write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Reads a text file line by line through a buffer of buffer_size characters, as the parameter
// readers do: a longer line comes in pieces of at most buffer_size - 1 characters. The line end
// (LF, or CR LF) is removed.
class LineReader {
public:
  LineReader(const std::filesystem::path& path, std::size_t buffer_size);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  bool is_open() const { return file_ != nullptr; }
  bool next(std::string& line);

private:
  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
};

// Splits at any run of the delimiter characters; empty tokens never appear.
std::vector<std::string_view> split_tokens(std::string_view line, std::string_view delimiters);

// The first line of a text file, at most max_chars characters, trailing white space removed;
// nullopt when the file cannot be opened.
std::optional<std::string> read_first_line(const std::filesystem::path& path, std::size_t max_chars);

} // namespace vt
