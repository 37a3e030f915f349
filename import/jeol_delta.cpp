#include "import/jeol_delta.h"

#include "core/spectrum_ops.h"
#include "core/text_file.h"
#include "core/workspace.h"
#include "import/jeol_reader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace vt {
namespace {

// Delta files of 1D data are a few megabytes; the cap only keeps a huge or endless file from
// being read into memory whole.
constexpr std::uintmax_t max_file_bytes = std::uintmax_t{1} << 30;

constexpr std::size_t param_section_head = 16;
constexpr std::size_t param_record_bytes = 64;

// Header offsets.
constexpr std::size_t at_endian = 8;
constexpr std::size_t at_dimensions = 12;
constexpr std::size_t at_format = 14;
constexpr std::size_t at_axis_type = 24;
constexpr std::size_t at_title = 48;
constexpr std::size_t title_bytes = 124;
constexpr std::size_t at_points = 176;
constexpr std::size_t at_base_freq = 1064;
constexpr std::size_t at_param_start = 1212;
constexpr std::size_t at_data_start = 1284;

constexpr int fid_scale_bits = 20;

constexpr int unit_hz = 13;
constexpr int unit_ppm = 26;
constexpr int axis_complex = 3;
constexpr int axis_real_complex = 4;

std::uint64_t read_uint(std::span<const unsigned char> b, std::size_t at, std::size_t bytes, bool little)
{
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < bytes; ++i) v = (v << 8) | b[at + (little ? bytes - 1 - i : i)];
  return v;
}

double read_f64(std::span<const unsigned char> b, std::size_t at, bool little)
{
  return std::bit_cast<double>(read_uint(b, at, 8, little));
}

float read_f32(std::span<const unsigned char> b, std::size_t at, bool little)
{
  return std::bit_cast<float>(static_cast<std::uint32_t>(read_uint(b, at, 4, little)));
}

// Text up to its first NUL, trailing blanks removed.
std::string fixed_text(std::span<const unsigned char> b, std::size_t at, std::size_t bytes)
{
  std::string s(reinterpret_cast<const char*>(b.data() + at), bytes);
  s.resize(std::min(s.find('\0'), s.size()));
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

bool is_complex_axis(std::uint8_t type)
{
  return type == axis_complex || type == axis_real_complex;
}

// Numbers in a parameter's text value ("2 54 73").
std::vector<long long> numbers_of(std::string_view text)
{
  std::vector<long long> out;
  for (const auto token : split_tokens(text, " \t,")) {
    char* end = nullptr;
    const std::string t(token);
    const long long v = std::strtoll(t.c_str(), &end, 10);
    if (end == t.c_str() || *end != '\0') return {};
    out.push_back(v);
  }
  return out;
}

const JdfParam* find_param(const std::vector<JdfParam>& params, std::string_view name)
{
  for (const auto& p : params) {
    if (p.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i)
      same = std::toupper(static_cast<unsigned char>(p.name[i])) == std::toupper(static_cast<unsigned char>(name[i]));
    if (same) return &p;
  }
  return nullptr;
}

std::optional<double> number_param(const std::vector<JdfParam>& params, std::string_view name, int unit)
{
  const JdfParam* p = find_param(params, name);
  if (!p || (p->kind != JdfParam::Kind::number && p->kind != JdfParam::Kind::integer)) return std::nullopt;
  if (unit != 0 && p->unit != unit) return std::nullopt;
  if (!std::isfinite(p->value_si)) return std::nullopt;
  return p->value_si;
}

struct JdfFile {
  std::string bytes;
  JdfHeader header;
  std::span<const unsigned char> span() const
  {
    return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
  }
};

// The file and its header, or a message and nullopt.
std::optional<JdfFile> open_jdf(Workspace& ws, const std::filesystem::path& path)
{
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    ws.platform.message(Icon::none, "Cannot open JEOL Delta file " + path.string());
    return std::nullopt;
  }
  auto bytes = read_whole_file(path, max_file_bytes);
  if (!bytes) {
    ws.platform.message(Icon::none, "Cannot open JEOL Delta file " + path.string());
    return std::nullopt;
  }
  JdfFile f{std::move(*bytes), {}};
  std::string error;
  auto header = parse_jdf_header(f.span(), error);
  if (!header) {
    ws.platform.message(Icon::none, error);
    return std::nullopt;
  }
  f.header = std::move(*header);
  return f;
}

// The 1D data: complex points (or real values) of the first axis.
struct Layout1D {
  std::size_t points = 0;
  bool complex = false;
};

std::optional<Layout1D> layout_1d(Workspace& ws, const JdfHeader& h)
{
  if (h.dimensions != 1 || h.data_format != 1) {
    ws.platform.message(Icon::none, "Only 1D JEOL Delta data can be read (this file has " +
                                        std::to_string(h.dimensions) + " dimensions)");
    return std::nullopt;
  }
  const Layout1D l{h.points[0], is_complex_axis(h.axis_type[0])};
  const std::size_t value = h.float32 ? 4 : 8;
  const std::uint64_t needed = static_cast<std::uint64_t>(l.points) * value * (l.complex ? 2 : 1);
  if (l.points == 0 || needed > h.data_length) {
    ws.platform.message(Icon::none, "JEOL Delta file: the data section is shorter than its points");
    return std::nullopt;
  }
  return l;
}

// The FID as interleaved real/imaginary float64 values into the raw FID; the sections hold all
// real parts, then all imaginary parts.
long long store_fid(Workspace& ws, const JdfFile& f, const Layout1D& l)
{
  auto& d = ws.data;
  free_raw_fid(d);
  const auto b = f.span();
  const auto& h = f.header;
  const std::size_t value = h.float32 ? 4 : 8;
  const std::size_t per_point = l.complex ? 2 : 1;
  try {
    d.raw_fid.f64.allocate(l.points * per_point);
  } catch (const std::bad_alloc&) {
    free_raw_fid(d);
    return -1;
  }
  auto fid = d.raw_fid.f64.span();
  double largest = 0.0;
  for (std::size_t part = 0; part < per_point; ++part) {
    const std::size_t section = h.data_start + part * l.points * value;
    // Delta's quadrature sense is the opposite of the one the transform expects: the imaginary
    // part changes sign, or every spectrum comes out mirrored about the carrier.
    const double sign = part == 1 ? -1.0 : 1.0;
    for (std::size_t k = 0; k < l.points; ++k) {
      const std::size_t at = section + k * value;
      const double v = h.float32 ? read_f32(b, at, h.little_endian) : read_f64(b, at, h.little_endian);
      const double x = std::isfinite(v) ? sign * v : 0.0;
      fid[k * per_point + part] = x;
      largest = std::max(largest, std::fabs(x));
    }
  }
  // The values are normalised to a few hundred at most, while spectra are kept as integers: a
  // power-of-two scale (exact, the same on every re-read) lifts the largest into [2^19, 2^20), leaving the
  // integer spectrum its dynamic range and room below the 32-bit limit.
  if (largest > 0.0) {
    int exponent = 0;
    std::frexp(largest, &exponent);
    for (double& x : fid) x = std::ldexp(x, fid_scale_bits - exponent);
  }
  return static_cast<long long>(l.points * per_point * value);
}

} // namespace

std::optional<JdfHeader> parse_jdf_header(std::span<const unsigned char> b, std::string& error)
{
  if (b.size() < jdf_header_bytes || std::memcmp(b.data(), "JEOL.NMR", 8) != 0) {
    error = "This does not appear to be a JEOL Delta file";
    return std::nullopt;
  }
  JdfHeader h;
  h.little_endian = b[at_endian] == 1;
  h.dimensions = b[at_dimensions];
  h.float32 = (b[at_format] >> 6) == 1;
  h.data_format = b[at_format] & 0x3f;
  for (int i = 0; i < 8; ++i) {
    h.axis_type[i] = b[at_axis_type + i];
    h.points[i] = static_cast<std::uint32_t>(read_uint(b, at_points + 4 * i, 4, false));
    h.base_freq_mhz[i] = read_f64(b, at_base_freq + 8 * i, false);
  }
  h.title = fixed_text(b, at_title, title_bytes);
  h.param_start = static_cast<std::uint32_t>(read_uint(b, at_param_start, 4, false));
  h.param_length = static_cast<std::uint32_t>(read_uint(b, at_param_start + 4, 4, false));
  h.data_start = static_cast<std::uint32_t>(read_uint(b, at_data_start, 4, false));
  h.data_length = read_uint(b, at_data_start + 4, 8, false);
  if (h.data_start < jdf_header_bytes || h.data_start > b.size() || h.data_length > b.size() - h.data_start) {
    error = "JEOL Delta file: the data section lies outside the file";
    return std::nullopt;
  }
  return h;
}

std::vector<JdfParam> parse_jdf_params(std::span<const unsigned char> b, const JdfHeader& h)
{
  std::vector<JdfParam> out;
  const std::size_t start = h.param_start;
  if (start < jdf_header_bytes || start > b.size() || b.size() - start < param_section_head) return out;
  const bool le = h.little_endian;
  const std::uint64_t high = read_uint(b, start + 8, 4, le);
  const std::size_t room = (b.size() - start - param_section_head) / param_record_bytes;
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(high + 1, room));
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t r = start + param_section_head + i * param_record_bytes;
    JdfParam p;
    p.name = fixed_text(b, r + 36, 28);
    if (p.name.empty()) continue;
    // Unit: prefix in the high nibble (signed: -1 kilo, 1 milli, 2 micro …), base unit after it.
    const int prefix = static_cast<std::int8_t>(b[r + 6]) >> 4;
    p.unit = static_cast<std::int8_t>(b[r + 7]);
    const double scale = std::pow(10.0, -3.0 * prefix);
    switch (read_uint(b, r + 32, 4, le)) {
      case 0:
        p.kind = JdfParam::Kind::text;
        p.text = fixed_text(b, r + 16, 16);
        break;
      case 1:
        p.kind = JdfParam::Kind::integer;
        p.value_si = static_cast<std::int32_t>(read_uint(b, r + 16, 4, le)) * scale;
        break;
      case 2:
        p.kind = JdfParam::Kind::number;
        p.value_si = read_f64(b, r + 16, le) * scale;
        break;
      default: break;
    }
    out.push_back(std::move(p));
  }
  return out;
}

double jdf_group_delay(std::string_view orders_text, std::string_view factors_text)
{
  const auto orders = numbers_of(orders_text);
  const auto factors = numbers_of(factors_text);
  if (orders.empty()) return 0.0;
  const long long stages = orders[0];
  if (stages < 1 || static_cast<std::size_t>(stages) + 1 != orders.size() ||
      factors.size() != static_cast<std::size_t>(stages))
    return 0.0;
  // Each stage is a linear-phase FIR filter of `order` taps, delaying by (order - 1) / 2 of its
  // input samples; the stages after it decimate, so in output points that shrinks by the product
  // of its own and every later factor.
  double delay = 0.0;
  for (long long s = 0; s < stages; ++s) {
    double decimation = 1.0;
    for (long long t = s; t < stages; ++t) {
      if (factors[t] < 1) return 0.0;
      decimation *= static_cast<double>(factors[t]);
    }
    if (orders[s + 1] < 1) return 0.0;
    delay += (static_cast<double>(orders[s + 1]) - 1.0) / 2.0 / decimation;
  }
  return delay;
}

int read_jeol_delta(Workspace& ws, const std::filesystem::path& path)
{
  auto f = open_jdf(ws, path);
  if (!f) return 0;
  const auto layout = layout_1d(ws, f->header);
  if (!layout) return 0;
  const auto params = parse_jdf_params(f->span(), f->header);

  auto& d = ws.data;
  const auto freq = number_param(params, "X_FREQ", unit_hz);
  const auto sweep = number_param(params, "X_SWEEP", unit_hz);
  if (!freq || !sweep || *freq <= 0.0 || *sweep <= 0.0) {
    ws.platform.message(Icon::none, "JEOL Delta file: no observe frequency or sweep width");
    return 0;
  }
  const double sfo1 = *freq * 1e-6;
  // The carrier's shift; the frequency of 0 ppm follows from it.
  const double offset_ppm = number_param(params, "X_OFFSET", unit_ppm).value_or(0.0);
  const double sf = sfo1 / (1.0 + offset_ppm * 1e-6);

  const std::int32_t td = static_cast<std::int32_t>(layout->points * (layout->complex ? 2 : 1));
  const std::int32_t si = jeol_spectrum_size(td);
  for (auto* r : {&d.F2Data, &d.F2Proc}) {
    r->TD = td;
    r->SI = si;
    r->SFO1 = sfo1;
    r->SF = sf;
    r->SW = *sweep / sfo1;
    // A unit prefix can scale the stored integer past the 32-bit range: no count then.
    if (const JdfParam* scans = find_param(params, "SCANS");
        scans && scans->kind == JdfParam::Kind::integer &&
        std::fabs(scans->value_si) <= std::numeric_limits<std::int32_t>::max())
      r->NS = static_cast<std::int32_t>(scans->value_si);
    // The filter delay stated in points, applied after the transform as for newer Bruker data.
    r->GRPDLY = 0.0;
    r->DECIM = r->DSPFVS = 0;
  }
  const JdfParam* orders = find_param(params, "orders");
  const JdfParam* factors = find_param(params, "factors");
  const JdfParam* filter = find_param(params, "DIGITAL_FILTER");
  const bool filtered = !filter || filter->text != "FALSE";
  if (filtered && orders && factors) d.F2Data.GRPDLY = d.F2Proc.GRPDLY = jdf_group_delay(orders->text, factors->text);
  d.AcqMode = !layout->complex ? acq_sequential : d.F2Data.GRPDLY > 0.0 ? acq_digital_filter : acq_simultaneous;

  d.F2LeftHz = reference_left_hz(d.F2Data, sf);
  d.F2HzPerPoint = *sweep / (si - 1);
  d.F2Data.OFFSET = d.F2Proc.OFFSET = static_cast<float>(d.F2LeftHz / sf);
  d.Title = f->header.title.substr(0, 79);
  if (const JdfParam* domain = find_param(params, "X_DOMAIN"); domain && domain->kind == JdfParam::Kind::text)
    d.F2Data.NUC1 = d.F2Proc.NUC1 = domain->text;
  if (const JdfParam* seq = find_param(params, "EXPERIMENT"); seq && seq->kind == JdfParam::Kind::text)
    d.PULPROG = seq->text;
  d.params_read = true;
  return store_fid(ws, *f, *layout) > 0 ? 1 : 0;
}

long long read_jeol_delta_fid(Workspace& ws, const std::filesystem::path& path)
{
  auto f = open_jdf(ws, path);
  if (!f) return -1;
  const auto layout = layout_1d(ws, f->header);
  if (!layout) return -1;
  return store_fid(ws, *f, *layout);
}

} // namespace vt
