#include "import/binary_file.h"

#include <system_error>

namespace vt {

std::optional<DataFile> open_data_file(const std::filesystem::path& path)
{
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) return std::nullopt;
  return DataFile{std::move(f), size};
}

} // namespace vt
