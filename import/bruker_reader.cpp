/*
 * Reads parameter files line by line, and the binary fid and ser files. Each line's key is looked
 * up in the dimension's rule table. Its value is converted by the target field's type and stored
 * into the data record, the processing record or both. Flags gathered over a file drive
 * finish_bruker_param_file, which resets acquisition keys the file lacked and derives the
 * detection mode. The binary readers take TD, DTYPA and BYTORDA from the records, so the parameter
 * files must be read first.
 */
#include "import/bruker_reader.h"

#include "import/binary_file.h"

#include "core/spectrum_ops.h"
#include "core/text_file.h"
#include "core/workspace.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <sys/stat.h>
#include <variant>
#include <vector>

namespace vt {
namespace {

constexpr std::size_t line_buffer_size = 2048;
// The first token of a line is the key and the second its value; further tokens are ignored.
constexpr std::string_view delimiters = "= \t:;,";

// A TD larger than the file is zero filled, but only up to this much invented data: beyond it the
// parameters are garbage and the read fails instead of allocating gigabytes.
constexpr std::uintmax_t max_zero_fill_bytes = std::uintmax_t{64} << 20;

constexpr std::size_t ser_block_bytes = 1024;

using Field = std::variant<std::monostate, double ParamRecord::*, float ParamRecord::*,
                           std::int32_t ParamRecord::*, std::string ParamRecord::*>;

// Which of a dimension's two records a key is stored into.
enum class Into { both, data_only, proc_only };
// Work beyond storing the value. Only td marks the file as an acquisition file, while td and size
// both range-check a point count. grpdly and dtypa record that the value converted.
enum class Extra { none, negate, sine_shift, pulprog, td, size, grpdly, dtypa };

struct KeyRule {
  std::string_view key;
  Field field;
  Into into;
  Extra extra = Extra::none;
};

using R = ParamRecord;

// Both records of a dimension end up equal for every "both" key, so only the records a key
// reaches matter, not which one the value lands in first; keys are unique within a dimension's
// rules, so neither does their order.
constexpr std::array shared_rules{
  KeyRule{"##$SFO1", &R::SFO1, Into::both},
  KeyRule{"##$SW", &R::SW, Into::both},
  KeyRule{"##$SF", &R::SF, Into::both},
  KeyRule{"##$LB", &R::LB, Into::proc_only},
  KeyRule{"##$GB", &R::GB, Into::proc_only},
  KeyRule{"##$OFFSET", &R::OFFSET, Into::both},
  KeyRule{"##$SI", &R::SI, Into::both, Extra::size},
  KeyRule{"##$WDW", &R::WDW, Into::both},
  KeyRule{"##$PH_mod", &R::PH_mod, Into::both},
  KeyRule{"##$NUC1", &R::NUC1, Into::data_only},
  KeyRule{"##$SSB", &R::SSB, Into::proc_only, Extra::sine_shift},
};

// Joins the shared rules and a dimension's own ones at compile time; the duplicate check below
// covers the combined table.
template <std::size_t N>
constexpr std::array<KeyRule, shared_rules.size() + N> with_shared_rules(const std::array<KeyRule, N>& own)
{
  std::array<KeyRule, shared_rules.size() + N> all{};
  std::copy(shared_rules.begin(), shared_rules.end(), all.begin());
  std::copy(own.begin(), own.end(), all.begin() + shared_rules.size());
  return all;
}

constexpr auto f2_rules = with_shared_rules(std::array{
  KeyRule{"##$TD", &R::TD, Into::both, Extra::td},
  KeyRule{"##$DECIM", &R::DECIM, Into::both},
  KeyRule{"##$DSPFVS", &R::DSPFVS, Into::both},
  KeyRule{"##$BYTORDA", &R::BYTORDA, Into::both},
  KeyRule{"##$AQ_mod", &R::AQ_mod, Into::both},
  KeyRule{"##$DIGMOD", &R::DIGMOD, Into::both},
  KeyRule{"##$NS", &R::NS, Into::data_only},
  KeyRule{"##$PULPROG", {}, Into::data_only, Extra::pulprog},
  KeyRule{"##$INSTRUM", &R::INSTRUM, Into::data_only},
  KeyRule{"##$PHC0", &R::PHC0, Into::proc_only},
  KeyRule{"##$PHC1", &R::PHC1, Into::proc_only},
  KeyRule{"##$GRPDLY", &R::GRPDLY, Into::both, Extra::grpdly},
  KeyRule{"##$DTYPA", &R::DTYPA, Into::both, Extra::dtypa},
});

// F1 TD carries size, not td: it is range-checked but does not mark an acquisition file.
constexpr auto f1_rules = with_shared_rules(std::array{
  KeyRule{"##$TD", &R::TD, Into::both, Extra::size},
  // F1 phases are kept with the opposite sign to the file's.
  KeyRule{"##$PHC0", &R::PHC0, Into::proc_only, Extra::negate},
  KeyRule{"##$PHC1", &R::PHC1, Into::proc_only, Extra::negate},
  KeyRule{"##$MC2", &R::MC2, Into::both},
});

constexpr bool keys_unique(std::span<const KeyRule> rules)
{
  for (std::size_t i = 0; i < rules.size(); ++i)
    for (std::size_t j = i + 1; j < rules.size(); ++j)
      if (rules[i].key == rules[j].key) return false;
  return true;
}
// A repeated key would leave the later rule unreachable, since apply_bruker_param_line stops at
// the first match.
static_assert(keys_unique(f2_rules) && keys_unique(f1_rules));

// Writes data unless proc_only and proc unless data_only, so both gets both; nothing is written
// when conversion failed.
template <typename T>
bool store(ParamRecord& data, ParamRecord& proc, T ParamRecord::*field, Into into, const std::optional<T>& value)
{
  if (!value) return false;
  if (into != Into::proc_only) data.*field = *value;
  if (into != Into::data_only) proc.*field = *value;
  return true;
}

// Converts the value by the field's type and stores it; false when it did not convert.
struct StoreValue {
  ParamRecord& data;
  ParamRecord& proc;
  const KeyRule& rule;
  std::string_view value;

  bool operator()(std::monostate) const { return false; }
  bool operator()(double ParamRecord::*f) const { return store(data, proc, f, rule.into, parse_bruker_double(value)); }
  bool operator()(std::int32_t ParamRecord::*f) const
  {
    auto v = parse_bruker_int(value);
    // A point count no array can have is not a value: everything downstream sizes arrays and
    // divides by it, so it is ignored like a line that did not convert.
    const bool size = rule.extra == Extra::td || rule.extra == Extra::size;
    // Example: '-5' for TD is refused here and the record keeps its earlier TD.
    if (v && size && (*v < 0 || static_cast<std::size_t>(*v) > max_buffer_elements)) return false;
    return store(data, proc, f, rule.into, v);
  }
  bool operator()(std::string ParamRecord::*f) const
  {
    return store(data, proc, f, rule.into, std::optional<std::string>(value));
  }
  bool operator()(float ParamRecord::*f) const
  {
    auto v = parse_bruker_float(value);
    // Negating 0 would give -0, which prints as "-0".
    if (v && rule.extra == Extra::negate) v = *v == 0.0f ? 0.0f : -*v;
    return store(data, proc, f, rule.into, v);
  }
};

struct RawLayout {
  bool f64 = false;  // DTYPA 2: 64-bit floats, else 32-bit integers
  bool big_endian = false;
  std::size_t value_size() const { return f64 ? 8 : 4; }
};

RawLayout raw_layout(const ParamRecord& f2)
{
  // Any DTYPA other than 2 reads as int32, and any BYTORDA other than 1 as little-endian.
  return {f2.DTYPA == 2, f2.BYTORDA == 1};
}

// Whether values × value size may be allocated for a file of file_size bytes.
bool plausible_size(long long values, std::size_t value_size, std::uintmax_t file_size)
{
  // Example: TD 65536 as int32 needs 262144 bytes and passes for any file, because up to 64 MiB
  // beyond the file size counts as fill.
  if (values <= 0 || static_cast<unsigned long long>(values) > max_buffer_elements) return false;
  return static_cast<std::uintmax_t>(values) * value_size <= file_size + max_zero_fill_bytes;
}

template <typename T>
long long read_fid_values(Buffer<T>& buffer, std::FILE* f, std::size_t td, bool big_endian)
{
  buffer.allocate(td);
  const std::size_t n = read_values<T>(f, buffer.span(), big_endian);
  // A file with no complete value leaves no buffer behind, so the caller sees 0 and no raw FID.
  if (n == 0) buffer.release();
  return static_cast<long long>(n * sizeof(T));
}

template <typename T>
long long read_ser_rows(Grid<T>& grid, std::FILE* f, std::size_t rows, std::size_t cols, bool big_endian)
{
  grid.allocate(rows, cols);
  const std::size_t stride = bruker_ser_row_stride(cols, sizeof(T));
  std::size_t total = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    if (::fseeko(f, static_cast<off_t>(r * stride), SEEK_SET) != 0) break;
    const std::size_t n = read_values<T>(f, grid.row(r), big_endian);
    total += n;
    // A short row means the file ended; later rows are not read.
    if (n < cols) break;
  }
  if (total == 0) grid.release();
  return static_cast<long long>(total * sizeof(T));
}

// Reads into the int32 or float64 form of raw (the FID or the 2D rows) as the layout says.
// Running out of memory frees the raw data again and fails the read.
template <typename Raw, typename Read>
long long read_raw(DataSet& d, Raw& raw, void (*free_raw)(DataSet&), RawLayout layout, Read read)
{
  try {
    return layout.f64 ? read(raw.f64) : read(raw.i32);
  } catch (const std::bad_alloc&) {
    // An allocation failure leaves no half-built raw data and gives -1, like a file that cannot be
    // opened.
    free_raw(d);
    return -1;
  }
}

long long read_ser_file(DataSet& d, const std::filesystem::path& path)
{
  // Cleared before any check, so a failed read leaves no rows from an earlier data set.
  free_raw_2d(d);
  const auto file = open_data_file(path);
  if (!file) return -1;
  const long long rows = d.F1Data.TD;
  const long long cols = d.F2Data.TD;
  // Sizes not yet read give 0, an empty read, rather than -1.
  if (rows <= 0 || cols <= 0) return 0;
  const RawLayout layout = raw_layout(d.F2Data);
  if (rows > static_cast<long long>(max_buffer_elements) ||
      !plausible_size(rows * cols, layout.value_size(), file->size))
    return -1;
  return read_raw(d, d.raw_2d, free_raw_2d, layout, [&](auto& grid) {
    return read_ser_rows(grid, file->file.get(), rows, cols, layout.big_endian);
  });
}

int read_param_file(Workspace& ws, const std::filesystem::path& path, BrukerDim dim)
{
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return 0;
  LineReader reader(path, line_buffer_size);
  if (!reader.is_open()) return 0;
  BrukerFileKeys keys;
  std::string line;
  while (reader.next(line)) apply_bruker_param_line(ws.data, dim, line, keys);
  // Reached for every readable file, even one with no known key, so F2 parameters count as read
  // and the function returns 1.
  finish_bruker_param_file(ws.data, dim, keys);
  return 1;
}

} // namespace

std::optional<std::int32_t> parse_bruker_int(std::string_view s)
{
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size() || s[i] < '0' || s[i] > '9') return std::nullopt;
  constexpr long long limit = 1LL << 31;
  long long v = 0;
  // Digits stop at the first non-digit, and v saturates at 2^31 so long input cannot overflow.
  // '99999999999' gives 2147483647 and '-99999999999' gives -2147483648.
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = std::min(v * 10 + (s[i] - '0'), limit);
  if (negative) return static_cast<std::int32_t>(-v);
  return static_cast<std::int32_t>(std::min(v, limit - 1));
}

std::optional<double> parse_bruker_double(std::string_view s)
{
  // from_chars rather than strtod: a GUI toolkit may switch the C locale to one with a decimal
  // comma, and the files always use a point.
  if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  double v = 0.0;
  // from_chars rejects a leading plus, hence the strip above; '+-3' keeps its '+' and fails here.
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Text that parses to infinity or NaN, or lies out of double range, is refused like a
  // non-number.
  if (ptr == s.data() || ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<float> parse_bruker_float(std::string_view s)
{
  const auto v = parse_bruker_double(s);
  // Values beyond float range are refused rather than stored as infinity.
  if (!v || std::fabs(*v) > FLT_MAX) return std::nullopt;
  return static_cast<float>(*v);
}

std::size_t bruker_ser_row_stride(std::size_t values_per_row, std::size_t value_size)
{
  const std::size_t bytes = values_per_row * value_size;
  // Rounds up to whole 1024-byte blocks: 1000 int32 values, 4000 bytes, give 4096; 256 values give
  // exactly 1024; 0 gives 0.
  return (bytes + ser_block_bytes - 1) / ser_block_bytes * ser_block_bytes;
}

bool apply_bruker_param_line(DataSet& ds, BrukerDim dim, std::string_view line, BrukerFileKeys& keys)
{
  const auto tokens = split_tokens(line, delimiters);
  if (tokens.empty()) return false;
  const std::string_view key = tokens[0];
  // A key with no value gets an empty value, which only string fields accept.
  const std::string_view value = tokens.size() > 1 ? tokens[1] : std::string_view{};
  const std::span<const KeyRule> rules = dim == BrukerDim::f2 ? std::span<const KeyRule>(f2_rules)
                                                              : std::span<const KeyRule>(f1_rules);
  ParamRecord& data = dim == BrukerDim::f2 ? ds.F2Data : ds.F1Data;
  ParamRecord& proc = dim == BrukerDim::f2 ? ds.F2Proc : ds.F1Proc;
  for (const KeyRule& rule : rules) {
    if (rule.key != key) continue;
    // PULPROG belongs to the data set, not to a record, so it bypasses field conversion.
    if (rule.extra == Extra::pulprog) {
      ds.PULPROG = std::string(value);
      return true;
    }
    const bool converted = std::visit(StoreValue{data, proc, rule, value}, rule.field);
    // Set even when TD did not convert, so any file with a TD line counts as an acquisition file.
    if (rule.extra == Extra::td) keys.acquisition = true;
    if (converted) {
      if (rule.extra == Extra::grpdly) keys.grpdly = true;
      if (rule.extra == Extra::dtypa) keys.dtypa = true;
      // Computed from proc.SSB, which was just stored, since SSB is proc_only.
      if (rule.extra == Extra::sine_shift)
        (dim == BrukerDim::f2 ? ds.F2SineShift : ds.F1SineShift) = sine_shift_degrees(proc.SSB);
    }
    // A matched key returns true whether or not its value converted.
    return true;
  }
  return false;
}

void finish_bruker_param_file(DataSet& ds, BrukerDim dim, const BrukerFileKeys& keys)
{
  // F1 files only store their values; the fallbacks and the detection mode are F2's.
  if (dim != BrukerDim::f2) return;
  // Older acquisitions carry neither key; what an earlier data set said must not stay behind.
  if (keys.acquisition && !keys.grpdly) ds.F2Data.GRPDLY = ds.F2Proc.GRPDLY = 0.0;
  if (keys.acquisition && !keys.dtypa) ds.F2Data.DTYPA = ds.F2Proc.DTYPA = 0;

  const std::int32_t aq_mod = ds.F2Data.AQ_mod;
  // Other AQ_mod values leave the detection mode as it was, and a DECIM above 1 then overrides any
  // choice.
  if (aq_mod == 2) ds.AcqMode = acq_sequential;
  else if (aq_mod == 1 || aq_mod == 3) ds.AcqMode = acq_simultaneous;
  if (ds.F2Data.DECIM > 1) ds.AcqMode = acq_digital_filter;
  ds.params_read = true;
}

int read_bruker_params(Workspace& ws, const std::filesystem::path& path)
{
  return read_param_file(ws, path, BrukerDim::f2);
}

int read_bruker_params_f1(Workspace& ws, const std::filesystem::path& path)
{
  return read_param_file(ws, path, BrukerDim::f1);
}

long long read_bruker_fid(Workspace& ws, const std::filesystem::path& path)
{
  DataSet& d = ws.data;
  // Cleared first, so a failed or empty read never leaves an earlier FID behind.
  free_raw_fid(d);
  const auto file = open_data_file(path);
  if (!file) return -1;
  const long long td = d.F2Data.TD;
  if (td <= 0) return 0;
  const RawLayout layout = raw_layout(d.F2Data);
  if (!plausible_size(td, layout.value_size(), file->size)) return -1;
  return read_raw(d, d.raw_fid, free_raw_fid, layout, [&](auto& buffer) {
    return read_fid_values(buffer, file->file.get(), td, layout.big_endian);
  });
}

long long read_bruker_ser(Workspace& ws, const std::filesystem::path& path)
{
  // The trace is optional: when it cannot be opened, the ser file is still read.
  FilePtr trace(open_work_file(ws.work_dir / "errlog_bser", "a"));
  if (trace) std::fprintf(trace.get(), "\nVeltrosan: get_ser(): reading %s\n", path.c_str());
  const long long total = read_ser_file(ws.data, path);
  if (trace) {
    // A failed read (-1) is logged as 0 bytes.
    std::fprintf(trace.get(), "Veltrosan: get_ser(): *** %lld bytes read ***\n", std::max(total, 0LL));
    std::fprintf(trace.get(), "Veltrosan: get_ser(): closing files\n");
  }
  return total;
}

} // namespace vt
