/*
 * Reads JCAMP-DX files into the workspace. Each reader loads the whole file as text, parses it
 * with parse_jcamp and takes one block holding a real ordinate table, preferring NMR blocks.
 * open_file runs these steps, and usable_length decides how many points are kept. The block then
 * goes either to the FID path (raw_fid plus acquisition parameters) or to the spectrum path
 * (SpecRe/SpecIm plus an axis from spectrum_axis). Every target, reference traces included, gets
 * its ordinates as 32-bit integers from ordinates_as_integers, and the results follow one
 * convention: -1 unopenable, 0 refused, otherwise a count.
 */
#include "jcamp/jcamp_reader.h"

#include "core/open_data_set.h"
#include "core/settings.h"
#include "core/spectrum_ops.h"
#include "core/workspace.h"
#include "import/bruker_reader.h"
#include "jcamp/jcamp_file.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

namespace vt {
namespace {

// Larger files are not spectra this program can hold.
constexpr std::uintmax_t max_file_bytes = std::uintmax_t{1} << 30;

// Gives nullopt for anything that is not a regular file, whose size cannot be read, that is over
// 2^30 bytes, or that cannot be opened; callers turn that into -1.
std::optional<std::string> slurp(const std::filesystem::path& path)
{
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > max_file_bytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string upper(std::string s)
{
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool is_fid(const JcampBlock& block, const JcampTable& t)
{
  // A block counts as a FID when its DATATYPE contains FID in any case (e.g. "NMR FID") or its
  // abscissa is in SECONDS or TIME; everything else is read as a spectrum.
  return upper(block.text("DATATYPE")).find("FID") != std::string::npos || t.x_units == "SECONDS" ||
         t.x_units == "TIME";
}

// The real ordinates: Y of XYDATA, R of an NTUPLES page.
const JcampTable* real_table(const JcampBlock& block)
{
  // Y is asked for first, so XYDATA wins over an NTUPLES R page in a block holding both.
  if (const auto* t = block.table("Y")) return t;
  return block.table("R");
}

// A file that stops inside its data or says more points than it holds is damaged; one that
// holds more lines than it declares keeps the whole lines that fit, with a warning.
struct TableLength {
  std::size_t points = 0;
  bool ok = true;
};

// Only whole data lines within the declared count are kept. Example: declared 100, line_ends 16,
// 32, …, 96, 112 and 112 held keeps 96. If no line ends within the count, 0 points are kept, still
// with ok true. Fewer held than declared is refused.
TableLength usable_length(Workspace& ws, const JcampTable& t)
{
  const std::size_t held = t.y.size();
  // declared -1 means the file gives no count, so every held point is used.
  if (t.declared < 0 || static_cast<std::size_t>(t.declared) == held) return {held, true};
  const auto declared = static_cast<std::size_t>(t.declared);
  if (held > declared) {
    std::size_t keep = 0;
    for (const std::size_t end : t.line_ends)
      if (end <= declared) keep = end;
    ws.platform.message(Icon::warning,
                        "size = " + std::to_string(declared) + ", but points read = " + std::to_string(keep));
    return {keep, true};
  }
  // Reports the last data line read, or the table's label line when no data line was recorded.
  const std::size_t line = t.line_numbers.empty() ? t.label_line : t.line_numbers.back();
  ws.platform.message(Icon::error, "JCAMP-DX data end at line " + std::to_string(line) + " after " +
                                       std::to_string(held) + " points, but " + std::to_string(declared) +
                                       " are declared");
  return {held, false};
}

struct Opened {
  JcampFile file;
  const JcampBlock* block = nullptr;
  const JcampTable* real = nullptr;
};

// Reads and checks a file; every refusal is shown. -1 unopenable, 0 unusable, 1 usable.
int open_file(Workspace& ws, const std::filesystem::path& path, Opened& out)
{
  const auto text = slurp(path);
  if (!text) return -1;
  // out.block and out.real point into out.file, so they stay valid only while this same Opened
  // lives and its file is not replaced.
  out.file = parse_jcamp(*text);
  if (!out.file.error.empty()) {
    ws.platform.message(Icon::error, "JCAMP-DX file damaged at line " + std::to_string(out.file.error_line) + ": " +
                                         out.file.error);
    return 0;
  }
  out.block = choose_nmr_block(out.file);
  out.real = out.block ? real_table(*out.block) : nullptr;
  // A chosen block whose real table holds no ordinates is refused like a file without one.
  if (!out.real || out.real->y.empty()) {
    ws.platform.message(Icon::error, "No NMR data table in " + path.filename().string());
    return 0;
  }
  return 1;
}

// What was taken when the file offered more than one block.
void say_choice(Workspace& ws, const Opened& o)
{
  // LINK blocks are counted among all blocks, and they are also part of the "other" count.
  // Example: 3 blocks, one of them LINK, gives "2 other block(s) skipped (1 LINK)".
  std::size_t links = 0;
  for (const auto& b : o.file.blocks)
    if (jcamp_key(b.text("DATATYPE")) == "LINK") ++links;
  if (o.file.blocks.size() < 2) return;
  std::string text = "JCAMP-DX: " + o.block->text("DATATYPE") + " block at line " +
                     std::to_string(o.block->first_line) + " read, " +
                     std::to_string(o.file.blocks.size() - 1) + " other block(s) skipped";
  if (links > 0) text += " (" + std::to_string(links) + " LINK)";
  ws.platform.status(text);
}

// The vendor's own parameters, where the file carries them in Bruker's form.
bool apply_vendor_parameters(DataSet& d, const JcampBlock& block)
{
  BrukerFileKeys keys;
  bool any = false;
  for (const auto& l : block.labels)
    if (l.line.rfind("##$", 0) == 0) any = apply_bruker_param_line(d, BrukerDim::f2, l.line, keys) || any;
  // The parameter file is finished only when those lines set keys.acquisition.
  if (keys.acquisition) finish_bruker_param_file(d, BrukerDim::f2, keys);
  return any;
}

void apply_standard_parameters(DataSet& d, const JcampBlock& block)
{
  // Only a positive observe frequency is taken; it sets SFO1 and SF in both records alike.
  if (const auto sfo1 = block.number(".OBSERVEFREQUENCY"); sfo1 && *sfo1 > 0.0) {
    d.F2Data.SFO1 = d.F2Proc.SFO1 = *sfo1;
    d.F2Data.SF = d.F2Proc.SF = *sfo1;
  }
  if (const auto* nuc = block.find(".OBSERVENUCLEUS")) d.F2Data.NUC1 = nuc->value;
  // Magnitudes from 2e9 up are ignored, so the cast to int32 stays in range.
  if (const auto ns = block.number(".AVERAGES"); ns && std::fabs(*ns) < 2e9) d.F2Data.NS = static_cast<std::int32_t>(*ns);
  if (const auto* seq = block.find(".PULSESEQUENCE")) d.PULPROG = seq->value;
  // Mode is compared case-insensitively; any other value leaves AcqMode as it was.
  const std::string mode = upper(block.text(".ACQUISITIONMODE"));
  if (mode == "SEQUENTIAL") d.AcqMode = acq_sequential;
  else if (mode == "SIMULTANEOUS") d.AcqMode = acq_simultaneous;
  d.Title = block.text("TITLE");
}

// Ordinates of one table, the ones past `points` dropped.
std::span<const double> first_points(const JcampTable& t, std::size_t points)
{
  // Clamps to the table size, so asking for more points than it holds gives the whole table.
  return std::span<const double>(t.y).first(std::min(points, t.y.size()));
}

// The first points of the real page, and of the imaginary one where there is one, as integers
// of one common scale.
std::vector<std::vector<std::int32_t>> real_and_imaginary_integers(const JcampTable& re, const JcampTable* im,
                                                                   std::size_t points)
{
  // Real and imaginary go in one call so they share one scale and keep their ratio.
  std::vector<std::span<const double>> parts{first_points(re, points)};
  std::vector<double> factors{re.y_factor};
  if (im) {
    parts.push_back(first_points(*im, points));
    factors.push_back(im->y_factor);
  }
  return ordinates_as_integers(parts, factors);
}

long long fill_fid(Workspace& ws, const JcampBlock& block, const JcampTable& re, std::size_t points)
{
  auto& d = ws.data;
  const JcampTable* im = block.table("I");
  const auto ints = real_and_imaginary_integers(re, im, points);
  // With an imaginary page the buffer interleaves R0 I0 R1 I1 …, so 4 points need 8 values; the
  // count of int32 values is returned, not points.
  const std::size_t values = im ? 2 * points : points;
  free_raw_fid(d);
  allocate_checked(ws, d.raw_fid.i32, static_cast<long long>(values));
  for (std::size_t k = 0; k < points; ++k) {
    if (!im) {
      d.raw_fid.i32[k] = ints[0][k];
      continue;
    }
    d.raw_fid.i32[2 * k] = ints[0][k];
    // An imaginary page shorter than `points` is padded with zeros.
    d.raw_fid.i32[2 * k + 1] = k < ints[1].size() ? ints[1][k] : 0;
  }
  return static_cast<long long>(values);
}

long long read_as_fid(Workspace& ws, const JcampBlock& block, const JcampTable& re, std::size_t points)
{
  auto& d = ws.data;
  const long long values = fill_fid(ws, block, re, points);
  // Complex pairs unless the file says otherwise; an ordinary delay where the file states one.
  if (block.find(".ACQUISITIONMODE") == nullptr) d.AcqMode = block.table("I") ? acq_simultaneous : acq_sequential;
  // A positive GROUPDELAY switches to digital-filter mode; vendor lines applied next may still
  // override it.
  if (const auto delay = block.number(".GROUPDELAY"); delay && *delay > 0.0) {
    d.F2Data.GRPDLY = d.F2Proc.GRPDLY = *delay;
    d.AcqMode = acq_digital_filter;
  }
  const bool vendor = apply_vendor_parameters(d, block);
  // TD counts int32 values, so a complex FID of 8192 points gives TD 16384.
  d.F2Data.TD = d.F2Proc.TD = static_cast<std::int32_t>(values);
  // Without the vendor's spectral width the dwell time of the abscissa gives it.
  if ((!vendor || !block.find("$SW")) && re.x_known && points > 1 && d.F2Data.SFO1 > 0.0) {
    // Example: abscissas 0 to 0.8191 s over 8192 points give a dwell of 1e-4 s, so 10000 Hz; with
    // SFO1 400 that is SW 25 ppm.
    const double dwell = std::fabs(re.last_x - re.first_x) / static_cast<double>(points - 1);
    if (dwell > 0.0) d.F2Data.SW = d.F2Proc.SW = 1.0 / dwell / d.F2Data.SFO1;
  }
  if (!block.find("$SI")) d.F2Data.SI = d.F2Proc.SI = static_cast<std::int32_t>(values);
  // Without a vendor offset the spectrum is centred: OFFSET becomes half the width in ppm.
  if (!block.find("$OFFSET")) d.F2Data.OFFSET = d.F2Proc.OFFSET = static_cast<float>(d.F2Data.SW / 2.0);
  // SW in Hz spread over SI-1 intervals.
  d.F2HzPerPoint = d.F2Data.SW * d.F2Data.SFO1 / (d.F2Proc.SI - 1);
  d.F2LeftHz = reference_left_hz(d.F2Data, d.F2Proc.SF);
  return static_cast<long long>(points);
}

long long read_as_spectrum(Workspace& ws, const JcampBlock& block, const JcampTable& re, std::size_t points)
{
  auto& d = ws.data;
  // Vendor lines come first, so their SFO1 and SF feed the axis; $SF in the block wins over the
  // record's SF.
  apply_vendor_parameters(d, block);
  const double observe = d.F2Data.SFO1;
  const double sf = block.number("$SF").value_or(d.F2Data.SF);
  const auto axis = spectrum_axis(block, points, sf, observe);
  const JcampTable* im = block.table("I");
  const auto ints = real_and_imaginary_integers(re, im, points);

  free_raw_fid(d);
  free_spectrum_arrays(d);
  const auto n = static_cast<std::int32_t>(points);
  for (auto* r : {&d.F2Data, &d.F2Proc}) {
    r->SI = n;
    r->SF = sf;
    r->OFFSET = static_cast<float>(axis.left_hz / sf);
    // SW is set only when an observe frequency above 0.1 MHz is known; otherwise the record keeps
    // its reset value.
    if (observe > 0.1) r->SW = axis.width_hz / observe;
  }
  allocate_checked(ws, d.SpecRe, n);
  std::copy(ints[0].begin(), ints[0].end(), d.SpecRe.data());
  if (im) {
    allocate_checked(ws, d.SpecIm, n);
    std::copy(ints[1].begin(), ints[1].end(), d.SpecIm.data());
  }
  d.F2LeftHz = axis.left_hz;
  // With two points or fewer the previous Hz per point is kept.
  if (points > 2) d.F2HzPerPoint = axis.hz_per_point;
  return static_cast<long long>(points);
}

long long read_reference(Workspace& ws, const std::filesystem::path& path, ReferenceTrace& ref)
{
  Opened o;
  const int opened = open_file(ws, path, o);
  if (opened <= 0) return opened;
  // Reference traces must be spectra, so a FID is refused with a message.
  if (is_fid(*o.block, *o.real)) {
    ws.platform.message(Icon::error, "A FID cannot be a reference trace: " + path.filename().string());
    return 0;
  }
  const auto length = usable_length(ws, *o.real);
  if (!length.ok) return 0;
  const auto& d = ws.data;
  // The current data set supplies the observe frequency when the file gives none; ws.data itself
  // is not changed.
  const double observe = o.block->number(".OBSERVEFREQUENCY").value_or(d.F2Data.SFO1);
  const double sf = o.block->number("$SF").value_or(observe);
  const auto axis = spectrum_axis(*o.block, length.points, sf, observe);
  const auto ints = ordinates_as_integers({first_points(*o.real, length.points)}, {o.real->y_factor});
  ref.points.release();
  allocate_checked(ws, ref.points, static_cast<long long>(length.points));
  std::copy(ints[0].begin(), ints[0].end(), ref.points.data());
  ref.count = static_cast<std::int32_t>(length.points);
  ref.left_hz = axis.left_hz;
  if (length.points > 2) ref.hz_per_point = axis.hz_per_point;
  // Drawn as a copy of the same spectrum is (half the experimental scale): its largest point
  // 0.14 of the view high, whether the file holds 16-bit or full-resolution ordinates.
  double largest = 0.0;
  for (const auto v : ints[0]) largest = std::max(largest, std::fabs(static_cast<double>(v)));
  // Example: view height 800 and largest 2^30 put the largest point at 0.5 × 800 × 0.28 = 112 px.
  // An all-zero trace divides by 32000 instead of zero.
  ref.scale = 0.5 * ws.display.view_height * 0.28 / (largest > 0.0 ? largest : 32000.0);
  say_choice(ws, o);
  ws.platform.redraw();
  return static_cast<long long>(length.points);
}

void read_trace_chosen(Workspace& ws, const char* title, long long (*read)(Workspace&, const std::filesystem::path&))
{
  FileChoice choice;
  choice.title = title;
  choice.filter = jcamp_file_filter;
  choice.start_folder = get_setting_text(ws, "Default Folder");
  const auto path = ws.platform.choose_file(choice);
  if (!path) return;
  // Only -1 is reported here, because a 0 result has already shown its reason.
  if (read(ws, *path) < 0) ws.platform.message(Icon::error, "Cannot open: " + *path);
}

} // namespace

const JcampBlock* choose_nmr_block(const JcampFile& file)
{
  const JcampBlock* any = nullptr;
  const JcampBlock* nmr = nullptr;
  for (const auto& b : file.blocks) {
    // LINK blocks, blocks without tables and blocks with neither a Y nor an R table are passed
    // over.
    if (b.tables.empty() || jcamp_key(b.text("DATATYPE")) == "LINK" || !real_table(b)) continue;
    const bool is_nmr = upper(b.text("DATATYPE")).find("NMR") != std::string::npos;
    // The smallest first_line wins, so the block order, which follows where blocks end, does not
    // decide.
    if (!any || b.first_line < any->first_line) any = &b;
    if (is_nmr && (!nmr || b.first_line < nmr->first_line)) nmr = &b;
  }
  return nmr ? nmr : any;
}

std::vector<std::vector<std::int32_t>> ordinates_as_integers(const std::vector<std::span<const double>>& tables,
                                                             const std::vector<double>& factors)
{
  constexpr double int_max = std::numeric_limits<std::int32_t>::max();
  // Integral ordinates can be kept verbatim only when every factor is equal; no factors or one
  // factor count as equal.
  bool as_is = std::adjacent_find(factors.begin(), factors.end(), std::not_equal_to<>()) == factors.end();
  double largest = 0.0;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    const double f = t < factors.size() ? std::fabs(factors[t]) : 1.0;
    for (const double v : tables[t]) {
      // A single fractional ordinate, or one beyond int32 range, forces scaling for all tables.
      if (v != std::trunc(v) || std::fabs(v) > int_max) as_is = false;
      largest = std::max(largest, std::fabs(v) * f);
    }
  }
  std::vector<std::vector<std::int32_t>> out;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    const double f = t < factors.size() ? factors[t] : 1.0;
    // largest is measured after |factor|, so the largest scaled magnitude is 2^30. Example: factor
    // 0.5 and values up to 3.5 give largest 1.75 and scale 0.5 × 2^30 / 1.75. Verbatim copying
    // ignores factors, and a negative factor flips the sign.
    const double scale = as_is ? 1.0 : (largest > 0.0 ? f * 1073741824.0 / largest : 0.0);
    std::vector<std::int32_t> values;
    values.reserve(tables[t].size());
    for (const double v : tables[t]) values.push_back(static_cast<std::int32_t>(std::clamp(std::trunc(v * scale), -int_max, int_max)));
    out.push_back(std::move(values));
  }
  return out;
}

JcampAxis spectrum_axis(const JcampBlock& block, std::size_t points, double sf, double observe)
{
  const JcampTable* t = real_table(block);
  JcampAxis axis;
  // With no abscissa known the axis stays all zeros.
  if (!t || !t->x_known) return axis;
  // Abscissas in ppm are turned into Hz with the observe frequency.
  const double unit = t->x_units == "PPM" ? observe : 1.0;
  const double first = t->first_x * unit;
  const double last = t->last_x * unit;
  // The step uses the declared count when it is over 1, so it matches the declared span even when
  // fewer points are kept.
  const std::size_t declared = t->declared > 1 ? static_cast<std::size_t>(t->declared) : points;
  // first minus last: abscissas 4000 Hz down to 0 over 4001 points give +1 Hz per point.
  axis.hz_per_point = declared > 1 ? (first - last) / static_cast<double>(declared - 1) : 0.0;
  axis.width_hz = axis.hz_per_point * static_cast<double>(points > 0 ? points - 1 : 0);
  axis.left_hz = first;
  // ".SHIFT REFERENCE= INTERNAL, CDCl3, 1, 15.47866": point 1 (counted from 1) sits at 15.47866 ppm.
  std::string reference = block.text(".SHIFTREFERENCE");
  // Parentheses are dropped so that "(INTERNAL, CDCl3, 1, 15.47866)" splits like the plain form.
  std::erase_if(reference, [](char c) { return c == '(' || c == ')'; });
  const auto shift = jcamp_list(reference);
  if (shift.size() >= 4) {
    const auto point = jcamp_number(shift[2]);
    const auto ppm = jcamp_number(shift[3]);
    if (point && ppm && *point >= 1.0 && sf > 0.0) {
      // With sf 400 and point 1 at 15.47866 ppm, the left edge is 6191.464 Hz; point 3 at 1 Hz per
      // point adds 2 Hz.
      axis.left_hz = *ppm * sf + (*point - 1.0) * axis.hz_per_point;
      return axis;
    }
  }
  // Bruker's own export runs X from the spectral width down to exactly 0 Hz; OFFSET places it.
  // Abscissas that end anywhere else are taken as referenced already (our own files among them).
  const auto offset = block.number("$OFFSET");
  // Exact comparison: only an axis ending at exactly 0 Hz qualifies.
  const bool ends_at_zero = std::min(first, last) == 0.0;
  if (offset && ends_at_zero && block.find("$SF") && sf > 0.0 &&
      std::fabs(*offset * sf - first) > std::fabs(axis.hz_per_point))
    axis.left_hz = *offset * sf;
  return axis;
}

long long read_jdx(Workspace& ws, const std::filesystem::path& path)
{
  Opened o;
  const int opened = open_file(ws, path, o);
  if (opened <= 0) return opened;
  const auto length = usable_length(ws, *o.real);
  if (!length.ok) return 0;
  // What the file does not say must not come from the data set opened before it: a digital
  // filter's decimation left behind would turn into a phantom group delay.
  ws.data.F2Data = ws.data.F2Proc = ParamRecord{};
  apply_standard_parameters(ws.data, *o.block);
  // The refusal checks are done before this point; from here the data set is replaced by the FID
  // or the spectrum.
  const long long n = is_fid(*o.block, *o.real) ? read_as_fid(ws, *o.block, *o.real, length.points)
                                                : read_as_spectrum(ws, *o.block, *o.real, length.points);
  say_choice(ws, o);
  return n;
}

long long read_jdx_fid(Workspace& ws, const std::filesystem::path& path)
{
  // Shows no messages: damage, a missing table and a non-FID all return 0 quietly, and only the
  // raw FID is refilled.
  const auto text = slurp(path);
  if (!text) return -1;
  const auto file = parse_jcamp(*text);
  const auto* block = file.error.empty() ? choose_nmr_block(file) : nullptr;
  const auto* re = block ? real_table(*block) : nullptr;
  if (!re || !is_fid(*block, *re)) return 0;
  // Unlike usable_length, a surplus is cut at exactly the declared count: 8200 held with 8192
  // declared gives 8192.
  const std::size_t points = re->declared >= 0 ? std::min(re->y.size(), static_cast<std::size_t>(re->declared)) : re->y.size();
  return points == 0 ? 0 : fill_fid(ws, *block, *re, points);
}

long long read_jdx_ref_f1(Workspace& ws, const std::filesystem::path& path)
{
  return read_reference(ws, path, ws.traces.ref_f1);
}

long long read_jdx_ref_f2(Workspace& ws, const std::filesystem::path& path)
{
  return read_reference(ws, path, ws.traces.ref_f2);
}

void read_f1_trace(Workspace& ws)
{
  read_trace_chosen(ws, "Select a JCAMP DX format file for F1 trace", read_jdx_ref_f1);
}

void read_f2_trace(Workspace& ws)
{
  read_trace_chosen(ws, "Select a JCAMP DX format file for F2 trace", read_jdx_ref_f2);
}

void register_jcamp_readers(Loaders& loaders)
{
  // read_jdx fills the loader for whole files and read_jdx_fid the one for reloading the FID.
  loaders.jcamp = read_jdx;
  loaders.jcamp_fid = read_jdx_fid;
}

} // namespace vt
