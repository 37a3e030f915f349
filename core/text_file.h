#pragma once

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// Opens path for binary reading only when it is a regular file (after following links): a FIFO
// or a device would block or never end. nullptr otherwise, or when it cannot be opened.
std::FILE* open_regular_file(const std::filesystem::path& path);

// Text readers stop after this many bytes: far beyond any real parameter or work file, and a
// bound on what a damaged or hostile file can make them do.
inline constexpr std::uintmax_t max_text_file_bytes = std::uintmax_t{256} << 20;

// printf formatting in the C locale, whatever locale a GUI toolkit has switched the process to:
// the report, the spin system and the exchange input files must keep their decimal points.
std::string c_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string c_vformat(const char* format, va_list args);

// The whole file, or nullopt when it cannot be opened or is larger than max_bytes.
std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::uintmax_t max_bytes);

// Opens a work or scratch file for writing with an fopen mode ("w", "wb", "a", "ab", "w+b"),
// never through a symbolic link: a link planted in its place is replaced by the file, as a
// rename would replace it. nullptr when it cannot be created.
std::FILE* open_work_file(const std::filesystem::path& path, const char* mode);

// The steps of an AtomicFile, for the test seam below.
enum class AtomicStep { create, write, sync, rename };

// Test seam: when set, called before every step of every AtomicFile with the final path; a
// non-zero result makes the step fail with that errno, as a full disk or an I/O error would.
// A test may also throw from it to stop a save at that step, as a killed program would.
void set_atomic_file_fault(std::function<int(const std::filesystem::path&, AtomicStep)> fault);

// A file written under a temporary name beside its final path and renamed into place, so that
// a crash or a full disk never leaves half a file under the real name. Destroyed before
// commit(), it removes the temporary file; temporary files of the same name left by a program
// that was killed are removed when the next one is created.
class AtomicFile {
public:
  explicit AtomicFile(std::filesystem::path path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool is_open() const { return file_ != nullptr; }
  bool write(const void* bytes, std::size_t count);
  // Flushes the data to the disk and closes the temporary file; false on any write error.
  bool finish();
  // Renames the finished file into place; false when that fails (the temporary file is gone).
  bool commit();

private:
  std::filesystem::path path_;
  std::filesystem::path tmp_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  bool finished_ = false;
  bool committed_ = false;
};

// Writes bytes through an AtomicFile. Returns false when the file could not be written; the
// previous file is then untouched.
bool write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Reads a text file line by line through a buffer of buffer_size characters, as the parameter
// readers do: a longer line comes in pieces of at most buffer_size - 1 characters. The line end
// (LF, or CR LF) is removed.
class LineReader {
public:
  LineReader(const std::filesystem::path& path, std::size_t buffer_size,
             std::uintmax_t max_bytes = max_text_file_bytes);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  bool is_open() const { return file_ != nullptr; }
  bool next(std::string& line);

private:
  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
  std::uintmax_t max_bytes_;
  std::uintmax_t consumed_ = 0;
};

// Splits at any run of the delimiter characters; empty tokens never appear.
std::vector<std::string_view> split_tokens(std::string_view line, std::string_view delimiters);

// The first line of a text file, at most max_chars characters, trailing white space removed;
// nullopt when the file cannot be opened.
std::optional<std::string> read_first_line(const std::filesystem::path& path, std::size_t max_chars);

} // namespace vt
