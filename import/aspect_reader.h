#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vt {

struct Workspace;
struct DataSet;

// DISNMR and DISMSL files of the Bruker Aspect computers: 24-bit words, a 256-word header and
// 24-bit integer data, interleaved real and imaginary.

// With the header flag the spectrum size follows the header; without it (the re-read before a
// transform) SI keeps its value. The FID lands in the spectrum arrays. 1 on success; 0 when the
// file cannot be opened or does not start with the signature.
int read_disnmr(Workspace& ws, const std::filesystem::path& path, bool header_flag);
// The re-read before a transform: read_disnmr without the header flag, then the spectrum arrays
// packed into an interleaved int32 raw FID. Bytes of the raw FID; -1 when the read fails.
long long reread_disnmr_fid(Workspace& ws, const std::filesystem::path& path);

// --- kernels ---

inline constexpr std::size_t aspect_word_bytes = 3;
inline constexpr std::size_t aspect_header_words = 256;

// The words of a file image in most-significant-byte-first order: nullopt when the first word is
// neither the signature 71 132 245 nor its byte-swapped form 245 132 71. Only whole words are kept.
std::optional<std::vector<unsigned char>> aspect_words(std::span<const unsigned char> file);
// Decodings of word i (i + 1 for reals) of MSB-first words.
std::int32_t aspect_integer(std::span<const unsigned char> words, std::size_t i);
double aspect_real(std::span<const unsigned char> words, std::size_t i);
// Four 6-bit characters per word over `count` words, up to a 0 code.
std::string aspect_text(std::span<const unsigned char> words, std::size_t i, std::size_t count);
// The DISNMR title: bytes of words 16 … 39 up to a 0 byte, the top bit of each removed.
std::string aspect_title(std::span<const unsigned char> words);
// The spectrum arrays, holding a FID, as an interleaved int32 raw FID of TD values (no more than
// the arrays hold). Bytes stored.
long long pack_spectrum_fid(DataSet& ds);

} // namespace vt
