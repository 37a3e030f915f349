#pragma once

#include "core/text_file.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

// The pieces the simulation's scratch files are written and read with: records are built in
// memory and written whole, numbers are little-endian whatever the machine (int32, IEEE double),
// and every file starts with a four-byte tag.
namespace vt::scratch_io {

inline void put_int(std::vector<unsigned char>& out, int v)
{
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(u >> (8 * i)));
}

inline void put_double(std::vector<unsigned char>& out, double v)
{
  const auto bits = std::bit_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(bits >> (8 * i)));
}

inline bool get_int(std::FILE* f, int& v)
{
  unsigned char b[4];
  if (std::fread(b, 1, 4, f) != 4) return false;
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(b[i]) << (8 * i);
  v = static_cast<int>(u);
  return true;
}

inline bool get_double(std::FILE* f, double& v)
{
  unsigned char b[8];
  if (std::fread(b, 1, 8, f) != 8) return false;
  std::uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= static_cast<std::uint64_t>(b[i]) << (8 * i);
  v = std::bit_cast<double>(u);
  return true;
}

// Reads count doubles into out[1..count] (out[0] = 0); the caller has bounded count.
inline bool get_doubles(std::FILE* f, int count, std::vector<double>& out)
{
  const auto n = static_cast<std::size_t>(count);
  std::vector<unsigned char> bytes(n * 8);
  if (count > 0 && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) return false;
  out.assign(n + 1, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t u = 0;
    for (std::size_t b = 0; b < 8; ++b) u |= static_cast<std::uint64_t>(bytes[i * 8 + b]) << (8 * b);
    out[i + 1] = std::bit_cast<double>(u);
  }
  return true;
}

inline bool in_range(int v, int lo, int hi) { return v >= lo && v <= hi; }

inline bool write_all(std::FILE* f, const std::vector<unsigned char>& bytes)
{
  return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

// Closes a file being written; true only when every write, the flush and the close succeeded.
inline bool close_file(std::FILE*& f, bool failed)
{
  if (!f) return false;
  const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
  const bool closed = std::fclose(f) == 0;
  f = nullptr;
  return flushed && closed && !failed;
}

// Opens path for writing ("w", "wb", "w+b") as a new file. A regular file already there is
// unlinked rather than truncated: ext4 writes a truncated file that is written again out to disk
// as soon as it is closed (auto_da_alloc), which made a small run wait several times its CPU time.
inline std::FILE* create_file(const std::filesystem::path& path, const char* mode)
{
  std::error_code ec;
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) std::filesystem::remove(path, ec);
  return open_work_file(path, mode);
}

// Closes what f had open and creates path in its place (nullptr when that fails).
inline void reopen(std::FILE*& f, const std::filesystem::path& path, const char* mode)
{
  if (f) std::fclose(f);
  f = create_file(path, mode);
}

// Whether the next four bytes are the tag.
inline bool read_tag(std::FILE* f, const unsigned char (&tag)[4])
{
  unsigned char got[4];
  return std::fread(got, 1, 4, f) == 4 && std::memcmp(got, tag, 4) == 0;
}

// The file opened for reading with its tag read; nullptr when it cannot be opened or starts
// with anything else.
inline std::FILE* open_tagged(const std::filesystem::path& path, const unsigned char (&tag)[4])
{
  std::FILE* f = open_regular_file(path);
  if (!f) return nullptr;
  if (!read_tag(f, tag)) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

// A clean end of file falls exactly between two records.
inline bool at_end(std::FILE* f)
{
  const int c = std::fgetc(f);
  if (c == EOF) return true;
  std::ungetc(c, f);
  return false;
}

} // namespace vt::scratch_io
