/*
 * Decodes DISNMR and DISMSL files. The raw bytes are first put into most-significant-byte-first
 * 3-byte words. Header words at fixed indices are then read as 24-bit integers, two-word reals or
 * packed 6-bit text. read_disnmr turns them into F2 parameters and copies the interleaved data
 * words into the spectrum arrays. Title, pulse program and absolute frequency are taken only when
 * DataFormat is not DISMSL on entry. reread_disnmr_fid repacks the arrays as an int32 raw FID.
 */
#include "import/aspect_reader.h"

#include "core/spectrum_ops.h"
#include "core/text_file.h"
#include "core/workspace.h"

#include <algorithm>
#include <cmath>

namespace vt {
namespace {

// 768 bytes; a shorter file has no complete header and read_disnmr rejects it.
constexpr std::size_t header_bytes = aspect_header_words * aspect_word_bytes;
// An Aspect data set is at most a few megawords; the cap keeps a garbage or endless file out.
constexpr std::uintmax_t max_file_bytes = std::uintmax_t{256} << 20;

constexpr std::size_t word_n = 40;
constexpr std::size_t word_ns = 42;
constexpr std::size_t word_td = 43;
constexpr std::size_t word_width = 53;
constexpr std::size_t word_carrier = 57;
constexpr std::size_t word_sf = 77;
constexpr std::size_t word_absolute = 98;
constexpr std::size_t word_pulprog = 103;
constexpr std::size_t word_offset_disnmr = 159;
constexpr std::size_t word_offset_dismsl = 184;

// DISMSL offsets beyond this are not offsets; the usual 2 kHz stands in for them.
constexpr double dismsl_offset_limit = 5'000'000.0;
constexpr double dismsl_default_offset = 2000.0;

} // namespace

std::optional<std::vector<unsigned char>> aspect_words(std::span<const unsigned char> file)
{
  if (file.size() < aspect_word_bytes) return std::nullopt;
  const bool straight = file[0] == 71 && file[1] == 132 && file[2] == 245;
  const bool swapped = file[0] == 245 && file[1] == 132 && file[2] == 71;
  if (!straight && !swapped) return std::nullopt;
  // Example: a 770-byte file keeps 768 bytes, 256 words. The swap exchanges the first and third
  // byte of each word.
  std::vector<unsigned char> w(file.begin(), file.begin() + (file.size() / aspect_word_bytes) * aspect_word_bytes);
  if (swapped)
    for (std::size_t i = 0; i < w.size(); i += aspect_word_bytes) std::swap(w[i], w[i + 2]);
  return w;
}

std::int32_t aspect_integer(std::span<const unsigned char> w, std::size_t i)
{
  const std::size_t at = i * aspect_word_bytes;
  const std::int32_t u = (w[at] << 16) | (w[at + 1] << 8) | w[at + 2];
  // Bit 23 is the sign: bytes FF FF FF give 0xFFFFFF, minus 0x1000000, so -1.
  return u & 0x800000 ? u - 0x1000000 : u;
}

double aspect_real(std::span<const unsigned char> w, std::size_t i)
{
  const unsigned char* b = w.data() + i * aspect_word_bytes;
  // Two words, six bytes: a 37-bit two's-complement mantissa is built from bytes 0 to 2, the low 5
  // bits of byte 4 and byte 5. An 11-bit exponent comes from byte 3 and the top 3 bits of byte 4.
  // Example: bytes 40 00 00 00 20 00 give m = 2^35 and e = 1, so 2^35 × 2^-35 = 1.0.
  std::int64_t m = (std::int64_t{b[0]} << 29) | (std::int64_t{b[1]} << 21) | (std::int64_t{b[2]} << 13) |
                   (std::int64_t{b[4] & 0x1f} << 8) | b[5];
  if (m & (std::int64_t{1} << 36)) m -= std::int64_t{1} << 37;
  const int e = (b[3] << 3) | (b[4] >> 5);
  return std::ldexp(static_cast<double>(m), e - 36);
}

std::string aspect_text(std::span<const unsigned char> w, std::size_t i, std::size_t count)
{
  std::string s;
  for (std::size_t k = i; k < i + count; ++k) {
    const std::uint32_t word = static_cast<std::uint32_t>(aspect_integer(w, k)) & 0xffffff;
    for (int shift = 18; shift >= 0; shift -= 6) {
      const unsigned c = (word >> shift) & 0x3f;
      if (c == 0) return s;
      // Codes 1 to 31 are shifted up by 64 (code 1 gives 65), code 32 gives 64, and codes 33 to 63
      // are kept.
      s += static_cast<char>(c <= 31 ? c + 64 : c == 32 ? 64 : c);
    }
  }
  return s;
}

std::string aspect_title(std::span<const unsigned char> w)
{
  std::string s;
  for (std::size_t at = 16 * aspect_word_bytes; at < 40 * aspect_word_bytes; ++at) {
    if (w[at] == 0) break;
    s += static_cast<char>(w[at] & 0x7f);
  }
  return s;
}

int read_disnmr(Workspace& ws, const std::filesystem::path& path, bool header_flag)
{
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return 0;
  const auto file = read_whole_file(path, max_file_bytes);
  if (!file || file->size() < header_bytes) return 0;
  const auto words = aspect_words({reinterpret_cast<const unsigned char*>(file->data()), file->size()});
  if (!words) return 0;
  const std::span<const unsigned char> w(*words);

  auto& d = ws.data;
  const bool dismsl = d.DataFormat == format_dismsl;
  if (!dismsl) {
    d.Title = aspect_title(w).substr(0, 79);
    d.PULPROG = aspect_text(w, word_pulprog, 2);
  }
  // The header's word count, but never more words than the file holds.
  const std::size_t held = w.size() / aspect_word_bytes - aspect_header_words;
  // A negative count in the header counts as 0.
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(aspect_integer(w, word_n), 0)), held);
  // Each point is a real and imaginary word pair, so 8192 words give SI 4096.
  if (header_flag) d.F2Data.SI = d.F2Proc.SI = static_cast<std::int32_t>(n / 2);
  const double width = aspect_real(w, word_width);
  const double carrier = aspect_real(w, word_carrier);
  const double sf = aspect_real(w, word_sf);
  double offset = aspect_real(w, dismsl ? word_offset_dismsl : word_offset_disnmr);
  if (dismsl && std::fabs(offset) > dismsl_offset_limit) offset = dismsl_default_offset;
  // The check below also needs SI of at least 2. SI is new from the header, or kept from before
  // when the flag is false. This also keeps the Hz-per-point division from dividing by zero.
  const std::int32_t td = aspect_integer(w, word_td);
  // A header without a reference frequency, a width or a data size gives no scale to build.
  if (!(sf > 0.0) || !std::isfinite(width) || !std::isfinite(offset) || !std::isfinite(carrier) || td <= 0 ||
      d.F2Data.SI < 2)
    return 0;
  const double absolute = dismsl ? 0.0 : aspect_real(w, word_absolute);
  // Without an absolute value: sf 400, offset 2000 and carrier 500 give 400 - 0.002 + 0.0005 =
  // 399.9985.
  const double sfo1 = absolute != 0.0 ? absolute + carrier * 1e-6 : sf - offset * 1e-6 + carrier * 1e-6;
  for (auto* r : {&d.F2Data, &d.F2Proc}) {
    r->TD = td;
    r->SF = sf;
    r->SFO1 = sfo1;
    r->SW = width / sf;
  }
  d.F2Data.NS = aspect_integer(w, word_ns);
  // The words are real and imaginary pairs; a detection mode left from the previous data set
  // (sequential, or digitally filtered) would transform them wrongly.
  d.AcqMode = acq_simultaneous;
  // With those numbers and width 8000, the left edge is 4000 + (399.9985 - 400) × 1e6 = 4000 -
  // 1500 = 2500.
  d.F2LeftHz = width / 2.0 + (sfo1 - sf) * 1e6;
  d.F2HzPerPoint = width / (d.F2Data.SI - 1);

  free_spectrum_arrays(d);
  alloc_spectrum_arrays(ws);
  // alloc_spectrum_arrays sizes the arrays, so only as many pairs are copied as both the file and
  // the arrays hold.
  const std::size_t points = std::min({n / 2, d.SpecRe.size(), d.SpecIm.size()});
  for (std::size_t k = 0; k < points; ++k) {
    d.SpecRe[k] = aspect_integer(w, aspect_header_words + 2 * k);
    d.SpecIm[k] = aspect_integer(w, aspect_header_words + 2 * k + 1);
  }
  d.params_read = true;
  return 1;
}

long long pack_spectrum_fid(DataSet& d)
{
  free_raw_fid(d);
  const std::size_t pairs = std::min(d.SpecRe.size(), d.SpecIm.size());
  // An odd TD ends on a real value: TD 5 with 4 pairs gives Re0 Im0 Re1 Im1 Re2, which is 20
  // bytes.
  const std::size_t n = std::min(static_cast<std::size_t>(std::max(d.F2Data.TD, 0)), 2 * pairs);
  if (n == 0) return 0;
  d.raw_fid.i32.allocate(n);
  for (std::size_t i = 0; i < n; ++i) d.raw_fid.i32[i] = i % 2 == 0 ? d.SpecRe[i / 2] : d.SpecIm[i / 2];
  return static_cast<long long>(n * sizeof(std::int32_t));
}

long long reread_disnmr_fid(Workspace& ws, const std::filesystem::path& path)
{
  // The header flag is false, so SI set by an earlier read stays.
  if (read_disnmr(ws, path, false) == 0) return -1;
  return pack_spectrum_fid(ws.data);
}

} // namespace vt
