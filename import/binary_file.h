#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

namespace vt {

// Binary spectrometer files: opening them safely and decoding their values.

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct DataFile {
  FilePtr file;
  std::uintmax_t size = 0;
};

// A regular file opened for binary reading, with its size; directories, devices and pipes are
// refused (reading /dev/zero as a fid would never end).
std::optional<DataFile> open_data_file(const std::filesystem::path& path);

// One value of sizeof(T) bytes (1, 2, 4 or 8) at p, in the given byte order.
template <typename T>
T decode(const unsigned char* p, bool big_endian)
{
  using U = std::conditional_t<sizeof(T) == 8, std::uint64_t,
                               std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint16_t>>;
  U u = 0;
  for (std::size_t b = 0; b < sizeof(T); ++b)
    u = static_cast<U>((u << 8) | p[big_endian ? b : sizeof(T) - 1 - b]);
  return std::bit_cast<T>(u);
}

// Reads complete values of type T from the current position; returns how many.
template <typename T>
std::size_t read_values(std::FILE* f, std::span<T> out, bool big_endian)
{
  std::vector<unsigned char> chunk(std::size_t{1} << 16);
  const std::size_t per_chunk = chunk.size() / sizeof(T);
  std::size_t done = 0;
  while (done < out.size()) {
    const std::size_t want = std::min(out.size() - done, per_chunk);
    const std::size_t got = std::fread(chunk.data(), sizeof(T), want, f);
    for (std::size_t i = 0; i < got; ++i) out[done + i] = decode<T>(chunk.data() + i * sizeof(T), big_endian);
    done += got;
    if (got < want) break;
  }
  return done;
}

} // namespace vt
