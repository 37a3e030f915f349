#include "core/text_file.h"

#include <clocale>
#include <cstdarg>
#include <fstream>
#include <locale.h>
#include <system_error>
#include <unistd.h>

namespace vt {
namespace {

locale_t c_locale()
{
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

std::string vformat_in_c_locale(const char* format, va_list args)
{
  const locale_t loc = c_locale();
  const locale_t old = loc ? uselocale(loc) : static_cast<locale_t>(nullptr);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  std::string text;
  if (n > 0) {
    text.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  if (loc) uselocale(old);
  return text;
}

} // namespace

std::string c_vformat(const char* format, va_list args)
{
  return vformat_in_c_locale(format, args);
}

std::string c_format(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  std::string text = vformat_in_c_locale(format, args);
  va_end(args);
  return text;
}


std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::uintmax_t max_bytes)
{
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > max_bytes) return std::nullopt;
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(size));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

bool write_file_atomically(const std::filesystem::path& path, std::string_view bytes)
{
  std::filesystem::path tmp = path;
  tmp += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return false;
  }
  return true;
}

LineReader::LineReader(const std::filesystem::path& path, std::size_t buffer_size)
  : file_(std::fopen(path.c_str(), "rb")), buffer_(buffer_size < 2 ? 2 : buffer_size)
{
}

LineReader::~LineReader()
{
  if (file_) std::fclose(file_);
}

bool LineReader::next(std::string& line)
{
  if (!file_ || !std::fgets(buffer_.data(), static_cast<int>(buffer_.size()), file_)) return false;
  line.assign(buffer_.data());
  // Only a real line end is removed: the last line of a file often has none, and cutting its
  // last character would change its value.
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

std::vector<std::string_view> split_tokens(std::string_view line, std::string_view delimiters)
{
  std::vector<std::string_view> tokens;
  std::size_t pos = 0;
  while (true) {
    const auto b = line.find_first_not_of(delimiters, pos);
    if (b == std::string_view::npos) break;
    const auto e = line.find_first_of(delimiters, b);
    tokens.push_back(line.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
    if (e == std::string_view::npos) break;
    pos = e;
  }
  return tokens;
}

std::optional<std::string> read_first_line(const std::filesystem::path& path, std::size_t max_chars)
{
  LineReader reader(path, max_chars + 1);
  if (!reader.is_open()) return std::nullopt;
  std::string line;
  if (!reader.next(line)) return std::string{};
  const auto e = line.find_last_not_of(" \t\r\n");
  line.erase(e == std::string::npos ? 0 : e + 1);
  return line;
}

} // namespace vt
