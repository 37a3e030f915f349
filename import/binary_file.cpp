/*
 * Opens a path with open_regular_file and pairs the stream with its size from fstat on the same
 * descriptor; nullopt when either step fails.
 */
#include "import/binary_file.h"

#include "core/text_file.h"

#include <sys/stat.h>

namespace vt {

std::optional<DataFile> open_data_file(const std::filesystem::path& path)
{
  FilePtr f(open_regular_file(path));
  if (!f) return std::nullopt;
  struct stat st {};
  if (::fstat(::fileno(f.get()), &st) != 0 || st.st_size < 0) return std::nullopt;
  return DataFile{std::move(f), static_cast<std::uintmax_t>(st.st_size)};
}

} // namespace vt
