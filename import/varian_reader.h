#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vt {

struct Workspace;

// Varian VNMR experiment folders: procpar, the fid file (one block in 1D, all blocks in 2D).

// procpar into the four parameter records, the frequency scale and the 2D defaults of the pulse
// sequence. 1 after reading to the end; 0 when it cannot be opened.
int read_procpar(Workspace& ws, const std::filesystem::path& path);
// The selected block (DataSet::varian_block) into the raw FID. Returns the bytes of the values
// read; 0 when the file cannot be opened or the block is not in it.
long long read_varian_fid(Workspace& ws, const std::filesystem::path& path);
// Every block into the raw 2D rows (one row per block); TD of F1Data becomes the number of rows.
// Returns the bytes up to the end of the last block header read; 0 when nothing can be read.
long long read_varian_fid_2d(Workspace& ws, const std::filesystem::path& path);

// --- kernels ---

// The values procpar gives; nullopt where it lacks the parameter.
struct Procpar {
  std::optional<double> sfrq, dfrq, dfrq2, sw, sw1, rfl, rfp, rfl1, rfp1, rp, lp;
  std::optional<std::int32_t> np, ct, fn, fn1;
  std::optional<std::string> refsource1, seqfil;  // with their double quotes
};

// Reads procpar; nullopt when it cannot be opened. Every parameter found is also recorded as a
// vendor parameter of the data set when ws is given.
std::optional<Procpar> parse_procpar(const std::filesystem::path& path, Workspace* ws = nullptr);
// Converts what procpar gave into the Bruker-style fields of the data set.
void apply_procpar(Workspace& ws, const Procpar& p);

enum class VarianElement { int16, int32, float32 };

// The 32-byte file header, converted from big-endian.
struct VarianFileHeader {
  std::int32_t nblocks = 0;
  std::int32_t ntraces = 0;
  std::int32_t np = 0;
  std::int32_t ebytes = 0;
  std::int32_t tbytes = 0;
  std::int32_t bbytes = 0;
  std::int16_t vers_id = 0;
  std::uint16_t status = 0;
  std::int32_t nbheaders = 0;
};

inline constexpr std::size_t varian_file_header_bytes = 32;
inline constexpr std::size_t varian_block_header_bytes = 28;

VarianFileHeader decode_varian_header(const unsigned char* bytes);
// Float when bit 3 is set (whatever bit 2 says), 32-bit integers for bit 2, else 16-bit integers.
// The other bits (data present, complex, and bits real files set without meaning) are ignored.
VarianElement varian_element(std::uint16_t status);

// Where the blocks lie in a fid file of file_size bytes with td values per block.
struct VarianLayout {
  VarianElement element = VarianElement::int16;
  std::size_t value_bytes = 2;
  std::size_t header_bytes = varian_block_header_bytes;  // block headers in front of each block's values
  std::uint64_t stride = 0;                               // bytes from one block to the next
  std::size_t values = 0;                                 // values read from each block (at most td)
  std::int64_t blocks_held = 0;                           // complete blocks the file holds
};

// nullopt, with the reason in problem, when the header does not describe readable blocks.
// A second block header follows the first when nbheaders is 2.
std::optional<VarianLayout> varian_layout(const VarianFileHeader& h, std::int32_t td, std::uintmax_t file_size,
                                          std::string& problem);

} // namespace vt
