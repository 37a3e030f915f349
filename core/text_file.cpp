#include "core/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <clocale>
#include <csignal>
#include <cstring>
#include <cstdarg>
#include <fcntl.h>
#include <locale.h>
#include <memory>
#include <sys/stat.h>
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


std::FILE* open_regular_file(const std::filesystem::path& path)
{
  // Non-blocking, so that opening a FIFO without a writer returns at once; the check is on the
  // descriptor itself, so the file cannot be swapped between check and use.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) ::close(fd);
  return f;
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::uintmax_t max_bytes)
{
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(open_regular_file(path), &std::fclose);
  if (!f) return std::nullopt;
  struct stat st {};
  if (::fstat(::fileno(f.get()), &st) != 0 || st.st_size < 0 ||
      static_cast<std::uintmax_t>(st.st_size) > max_bytes)
    return std::nullopt;
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  text.resize(std::fread(text.data(), 1, text.size(), f.get()));
  return text;
}

std::FILE* open_work_file(const std::filesystem::path& path, const char* mode)
{
  const std::string_view m(mode);
  int flags = O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  flags |= m.find('+') != std::string_view::npos ? O_RDWR : O_WRONLY;
  flags |= m.front() == 'a' ? O_APPEND : O_TRUNC;
  // Non-blocking, so that a FIFO in the file's place fails at once instead of waiting for a
  // reader; whatever is there that is not a regular file (a link, a FIFO, a socket) is replaced.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(path.c_str(), flags, 0666);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      std::FILE* f = ::fdopen(fd, mode);
      if (!f) ::close(fd);
      return f;
    }
    if (fd >= 0) ::close(fd);
    else if (errno != ELOOP && errno != ENXIO && errno != EISDIR) return nullptr;
    // A folder is never removed: that would take the user's files with it.
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || ::unlink(path.c_str()) != 0) return nullptr;
  }
  return nullptr;
}

namespace {

std::function<int(const std::filesystem::path&, AtomicStep)>& atomic_fault()
{
  static std::function<int(const std::filesystem::path&, AtomicStep)> fault;
  return fault;
}

// True when the seam fails this step (errno set as it asks).
bool fault_at(const std::filesystem::path& path, AtomicStep step)
{
  const auto& fault = atomic_fault();
  if (!fault) return false;
  const int error = fault(path, step);
  if (error == 0) return false;
  errno = error;
  return true;
}

// Removes "<name>.tmp<pid>" beside path for processes that no longer exist.
void remove_stale_temporaries(const std::filesystem::path& path)
{
  const std::string prefix = path.filename().string() + ".tmp";
  std::error_code ec;
  for (std::filesystem::directory_iterator it(path.parent_path().empty() ? "." : path.parent_path(), ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const long pid = std::stol(digits);
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) ::unlink(it->path().c_str());
  }
}

} // namespace

void set_atomic_file_fault(std::function<int(const std::filesystem::path&, AtomicStep)> fault)
{
  atomic_fault() = std::move(fault);
}

AtomicFile::AtomicFile(std::filesystem::path path) : path_(std::move(path))
{
  tmp_ = path_;
  tmp_ += ".tmp" + std::to_string(::getpid());
  remove_stale_temporaries(path_);
  if (!fault_at(path_, AtomicStep::create)) file_ = open_work_file(tmp_, "wb");
}

AtomicFile::~AtomicFile()
{
  if (file_) std::fclose(file_);
  if (!committed_ && (file_ || finished_)) ::unlink(tmp_.c_str());
}

bool AtomicFile::write(const void* bytes, std::size_t count)
{
  if (!file_ || failed_) return false;
  if (fault_at(path_, AtomicStep::write) || (count != 0 && std::fwrite(bytes, 1, count, file_) != count))
    failed_ = true;
  return !failed_;
}

bool AtomicFile::finish()
{
  if (!file_) return false;
  bool ok = !failed_ && std::fflush(file_) == 0 && !fault_at(path_, AtomicStep::sync) &&
            ::fsync(::fileno(file_)) == 0;
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  finished_ = true;
  failed_ = !ok;
  return ok;
}

bool AtomicFile::commit()
{
  if (!finished_ && !finish()) return false;
  if (failed_) return false;
  if (fault_at(path_, AtomicStep::rename) || ::rename(tmp_.c_str(), path_.c_str()) != 0) return false;
  committed_ = true;
  return true;
}

bool write_file_atomically(const std::filesystem::path& path, std::string_view bytes)
{
  AtomicFile out(path);
  return out.write(bytes.data(), bytes.size()) && out.commit();
}

LineReader::LineReader(const std::filesystem::path& path, std::size_t buffer_size, std::uintmax_t max_bytes)
  : file_(open_regular_file(path)), buffer_(buffer_size < 2 ? 2 : buffer_size), max_bytes_(max_bytes)
{
}

LineReader::~LineReader()
{
  if (file_) std::fclose(file_);
}

bool LineReader::next(std::string& line)
{
  if (!file_) return false;
  // fgets by hand: the bytes taken are counted here, where ftell would cost a system call a line.
  const std::size_t room = buffer_.size() - 1;
  std::size_t n = 0;
  int c = 0;
  while (n < room && (c = getc_unlocked(file_)) != EOF) {
    buffer_[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (n == 0) return false;
  // The bytes, not the text kept, count: a run of NULs reads as empty pieces.
  consumed_ += n;
  if (consumed_ > max_bytes_) return false;
  line.assign(buffer_.data(), ::strnlen(buffer_.data(), n));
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
