/*
 * Builds the table of processing settings that the command line reads and sets by name. Each row
 * pairs a name, its range or choice list and its meaning with a getter and a setter, both
 * generated from a workspace part and a member pointer. Every value travels as a double: getters
 * widen the field and setters narrow it back. parse_param_assignment resolves NAME=VALUE through
 * find_processing_param, which also handles aliases and the f2. prefix, and checks the value
 * against the row. apply_param then stores it, and param_rule_error checks the rule that spans two
 * fields. param_listing prints the whole table as aligned columns.
 */
#include "shell/processing_params.h"

#include "core/workspace.h"
#include "proc1d/transform.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace vt {
namespace {

// Where a field lives in the workspace.
struct F2Proc {
  // Each part struct selects one sub-object of the workspace; the template on W lets one accessor
  // serve both const and non-const workspaces.
  template <typename W> static auto& of(W& ws) { return ws.data.F2Proc; }
};
struct F1Proc {
  template <typename W> static auto& of(W& ws) { return ws.data.F1Proc; }
};
struct Data {
  template <typename W> static auto& of(W& ws) { return ws.data; }
};
struct Proc {
  template <typename W> static auto& of(W& ws) { return ws.proc; }
};
struct Hogwash {
  template <typename W> static auto& of(W& ws) { return ws.proc.hogwash; }
};

// Reads any arithmetic member through the part and the member pointer and widens it to double, so
// every row shares one getter signature.
template <typename Part, auto Field>
double get_field(const Workspace& ws)
{
  return static_cast<double>(Part::of(ws).*Field);
}

template <typename Part, auto Field>
void set_field(Workspace& ws, double v)
{
  // Converts the double back to the field's type: a bool becomes true for any nonzero value, and
  // integer fields truncate toward zero. Values from parse_param_assignment have already passed
  // the range check.
  auto& field = Part::of(ws).*Field;
  using T = std::remove_reference_t<decltype(field)>;
  if constexpr (std::is_same_v<T, bool>) field = v != 0.0;
  else field = static_cast<T>(v);
}

// The transform needs a power of two, as the processing dialog makes of any size typed.
template <typename Part>
void set_size(Workspace& ws, double v)
{
  // The fraction is dropped before transform_size, and its result is what gets stored, so reading
  // the row back can show a different number than the one set.
  Part::of(ws).SI = transform_size(static_cast<std::int64_t>(v));
}

// All row builders fill the aggregate in the same order (name, meaning, kind, lowest, highest,
// decimals, choices, getter, setter), using defaults for the fields their kind does not use.
template <typename Part, auto Field>
constexpr ProcessingParam real(const char* name, double lowest, double highest, int decimals, const char* meaning)
{
  return {name, meaning, ProcessingParamKind::real, lowest, highest, decimals, {}, &get_field<Part, Field>, &set_field<Part, Field>};
}

template <typename Part, auto Field>
constexpr ProcessingParam integer(const char* name, double lowest, double highest, const char* meaning)
{
  return {name, meaning, ProcessingParamKind::integer, lowest, highest, 0, {}, &get_field<Part, Field>, &set_field<Part, Field>};
}

template <typename Part>
constexpr ProcessingParam size(const char* name, double highest, const char* meaning)
{
  // Size rows always read ParamRecord::SI of their part and store it through set_size, with 0 as
  // the lowest value accepted.
  return {name, meaning, ProcessingParamKind::integer, 0.0, highest, 0, {}, &get_field<Part, &ParamRecord::SI>, &set_size<Part>};
}

template <typename Part, auto Field>
constexpr ProcessingParam choice(const char* name, std::span<const ParamChoice> choices, const char* meaning)
{
  return {name, meaning, ProcessingParamKind::choice, 0.0, 0.0, 0, choices, &get_field<Part, Field>, &set_field<Part, Field>};
}

// Choice lists map the names typed on the command line to the stored codes. The typed value is
// lowercased before the exact comparison, so only lowercase names here can ever match.
constexpr ParamChoice on_off[] = {{"on", 1}, {"off", 0}};

template <typename Part, auto Field>
constexpr ProcessingParam toggle(const char* name, const char* meaning)
{
  return {name, meaning, ProcessingParamKind::toggle, 0.0, 0.0, 0, on_off, &get_field<Part, Field>, &set_field<Part, Field>};
}

constexpr ParamChoice windows[] = {{"none", 0}, {"em", 1},   {"gm", 2},   {"sine", 3},
                                   {"sine2", 4}, {"traf", 5}, {"trafs", 6}};
constexpr ParamChoice acq_modes[] = {
  {"sequential", acq_sequential}, {"simultaneous", acq_simultaneous}, {"dsp", acq_digital_filter}};
constexpr ParamChoice units[] = {{"ppm", units_ppm}, {"hz", units_hz}};
constexpr ParamChoice panel_windows[] = {{"em", process_window_em},     {"gm", process_window_gm},
                                         {"traf", process_window_traf}, {"trafs", process_window_trafs},
                                         {"none", process_window_none}};
constexpr ParamChoice panel_phasings[] = {
  {"none", process_phasing_none}, {"last", process_phasing_last_constants}, {"auto", process_phasing_auto}};
constexpr ParamChoice lp_methods[] = {{"svd", lp_method_svd}, {"burg", lp_method_burg}};
constexpr ParamChoice lp_types[] = {{"complex", lp_type_complex}, {"real", lp_type_real}};
constexpr ParamChoice hw_masks[] = {{"extracted", hogwash_mask_extracted}, {"synthetic", hogwash_mask_synthetic}};
constexpr ParamChoice shapes[] = {{"lorentz", shape_lorentzian}, {"gauss", shape_gaussian}};
constexpr ParamChoice phasing_modes[] = {{"none", 0}, {"constants", 1}, {"magnitude", 2}, {"power", 3}};
// Forward LP is refused along F2 and reverse LP along F1.
constexpr ParamChoice f2_lp_modes[] = {{"off", lp_mode_off}, {"reverse", lp_mode_reverse}};
constexpr ParamChoice f1_lp_modes[] = {{"off", lp_mode_off}, {"forward", lp_mode_forward}, {"forward-old", lp_mode_forward_old}};
// The codes too, as the proc2 files store them (MC2 5).
constexpr ParamChoice detection_modes[] = {{"single", 0}, {"sequential", 1},  {"tppi", 2},
                                           {"states", 3}, {"states-tppi", 4}, {"echo-antiecho", 5},
                                           {"0", 0},      {"1", 1},           {"2", 2},
                                           {"3", 3},      {"4", 4},           {"5", 5}};

using PS = ProcessingSettings;
using HS = HogwashSettings;
using PR = ParamRecord;
using DS = DataSet;

// Bound in Hz on either side of zero for the HOGWASH extracted-mask frequency.
constexpr double max_hz = 1.0e6;

// Rows are listed and searched in this order, so if a name appeared twice only its first row could
// be found.
const ProcessingParam table[] = {
  // FID to spectrum
  size<F2Proc>("si", 1 << 20, "transform size, complex points (raised to a power of two of at least 64)"),
  real<F2Proc, &PR::LB>("lb", -100000.0, 100000.0, 3, "exponential line broadening, Hz (EM; negative for GM)"),
  real<F2Proc, &PR::GB>("gb", 0.0, 1.0, 4, "Gaussian broadening of GM, fraction of the acquisition time"),
  choice<F2Proc, &PR::WDW>("wdw", windows, "window function of the processing record (WDW; 2D rows)"),
  real<Data, &DS::F2SineShift>("ssb", 0.0, 180.0, 1, "sine-bell shift, degrees (Bruker SSB n is 180/n degrees)"),
  real<F2Proc, &PR::PHC0>("phc0", -1000.0, 1000.0, 2, "zero-order phase, degrees"),
  real<F2Proc, &PR::PHC1>("phc1", -10000.0, 10000.0, 2, "first-order phase, degrees (pivot at the left end)"),
  real<Proc, &PS::f2_first_point>("first_point", 0.0, 10.0, 3, "factor of the first FID point before the DC offset is removed (f2.fpc)"),
  integer<Proc, &PS::left_shift>("left_shift", 0.0, 1 << 20, "complex points (sequential data: samples) dropped from the FID start"),
  choice<Data, &DS::AcqMode>("acqmode", acq_modes, "detection mode of the FID (AcqMode)"),
  // Process panel and oversampled data
  choice<Proc, &PS::process_window>("process.window", panel_windows, "window of the Process panel"),
  choice<Proc, &PS::process_phasing>("process.phasing", panel_phasings, "phasing of the Process panel"),
  toggle<Proc, &PS::oversampled>("os", "oversampled processing (Process panel)"),
  integer<Proc, &PS::oversampling_factor>("os.factor", 1.0, 1024.0, "oversampling factor K: blocks keeping every K-th point"),
  // Measuring
  real<Proc, &PS::peak_noise_threshold>("peak.noise", 0.0, 1000.0, 4, "peaks rise above this multiple of the noise level"),
  real<Proc, &PS::peak_min_intensity>("peak.min", 0.0, 1.0, 4, "smallest peak picked, fraction of the largest point"),
  real<Proc, &PS::peak_search_width_hz>("peak.search", 0.0, 1000.0, 3, "width W of the searches for a peak near a frequency, Hz"),
  choice<Proc, &PS::peak_units>("peak.units", units, "units of typed calibration values and plot peak labels"),
  integer<Proc, &PS::abs_terms>("abs.terms", 1.0, 6.0, "terms of the baseline polynomial (3 = quadratic)"),
  // Linear prediction
  integer<Proc, &PS::lp_coefficients>("lp.coefficients", 0.0, 128.0, "forward LP: order M of the predictor"),
  integer<Proc, &PS::lp_predicted>("lp.points", 0.0, 16384.0, "forward LP: values appended"),
  choice<Proc, &PS::lp_method>("lp.method", lp_methods, "forward LP: coefficients by SVD or Burg (MEM)"),
  choice<Proc, &PS::lp_type>("lp.type", lp_types, "forward LP: real and imaginary parts apart, or one real sequence"),
  toggle<Proc, &PS::lp_reflect_roots>("lp.reflect", "forward LP: reflect roots inside the unit circle"),
  integer<Proc, &PS::lp_input>("lp.input", 0.0, 512.0, "forward LP over the last values: rows of the fit"),
  real<Proc, &PS::lp_cutoff>("lp.cutoff", 0.0, 1.0, 6, "forward LP over the last values: relative singular-value cutoff"),
  integer<Proc, &PS::lp_back_input>("lpb.input", 0.0, 16384.0, "backward LP: values fitted (at least 2 x lpb.coefficients)"),
  integer<Proc, &PS::lp_back_coefficients>("lpb.coefficients", 0.0, 128.0, "backward LP: order of the predictor"),
  integer<Proc, &PS::lp_back_predicted>("lpb.points", 0.0, 16384.0, "backward LP: leading values rebuilt"),
  // HOGWASH
  choice<Hogwash, &HS::mask>("hw.mask", hw_masks, "HOGWASH mask: a line of the spectrum or a synthetic line"),
  choice<Hogwash, &HS::synthetic_shape>("hw.shape", shapes, "HOGWASH synthetic mask shape"),
  real<Hogwash, &HS::peak_hz>("hw.peak", -max_hz, max_hz, 3, "HOGWASH extracted mask: frequency of its line, Hz"),
  real<Hogwash, &HS::mask_width_hz>("hw.width", 0.0, 100000.0, 3, "HOGWASH extracted mask: half-width, Hz"),
  real<Hogwash, &HS::synthetic_linewidth_hz>("hw.linewidth", 0.001, 100000.0, 3, "HOGWASH synthetic mask: full width at half height, Hz"),
  real<Hogwash, &HS::loop_gain>("hw.gain", 0.0001, 1.0, 4, "HOGWASH loop gain: fraction of a peak subtracted per pass"),
  real<Hogwash, &HS::reconstruction_linewidth_hz>("hw.recon", 0.001, 100000.0, 3, "HOGWASH: width of the restored lines, Hz"),
  real<Hogwash, &HS::threshold>("hw.threshold", 0.0, 1.0, 4, "HOGWASH stop level, fraction of the first maximum"),
  // 2D, F2 (the other F2 parameters are the 1D ones: f2.NAME is NAME)
  choice<F2Proc, &PR::PH_mod>("f2.ph_mod", phasing_modes, "2D: phasing of the F2 rows"),
  choice<Proc, &PS::f2_lp_mode>("f2.lp.mode", f2_lp_modes, "2D: linear prediction along F2 (f2.lp; f2.lp.coefficients, .input, .points are lpb.*)"),
  // 2D, F1
  size<F1Proc>("f1.si", 4096, "2D: F1 transform size, complex points (raised to a power of two of at least 64)"),
  real<F1Proc, &PR::LB>("f1.lb", -10000.0, 10000.0, 3, "2D: F1 exponential line broadening, Hz"),
  real<F1Proc, &PR::GB>("f1.gb", 0.0, 1.0, 4, "2D: F1 Gaussian broadening, fraction of the acquisition time"),
  choice<F1Proc, &PR::WDW>("f1.wdw", windows, "2D: F1 window function"),
  real<Data, &DS::F1SineShift>("f1.ssb", 0.0, 180.0, 1, "2D: F1 sine-bell shift, degrees (Bruker SSB n is 180/n degrees)"),
  real<F1Proc, &PR::PHC0>("f1.phc0", -1000.0, 1000.0, 2, "2D: F1 zero-order phase, degrees"),
  real<F1Proc, &PR::PHC1>("f1.phc1", -10000.0, 10000.0, 2, "2D: F1 first-order phase, degrees"),
  choice<F1Proc, &PR::PH_mod>("f1.ph_mod", phasing_modes, "2D: phasing of the F1 columns"),
  real<Proc, &PS::f1_first_point>("f1.first_point", 0.0, 10.0, 3, "2D: factor of the first point of each F1 column (f1.fpc)"),
  choice<F1Proc, &PR::MC2>("f1.mc2", detection_modes, "2D: F1 detection mode (MC2)"),
  toggle<Proc, &PS::f1_reverse>("f1.reverse", "2D: store each F1 column end for end"),
  real<Proc, &PS::f1_tecmag_scale>("f1.tecmag_scale", 0.1, 32.0, 3, "2D: scale factor of the Tecmag F1 axis"),
  choice<Proc, &PS::f1_lp_mode>("f1.lp.mode", f1_lp_modes, "2D: linear prediction along F1 (f1.lp)"),
  integer<Proc, &PS::f1_lp_coefficients>("f1.lp.coefficients", 0.0, 32.0, "2D: F1 LP order"),
  integer<Proc, &PS::f1_lp_predicted>("f1.lp.points", 0.0, 16384.0, "2D: F1 LP predicted points (set to F1 TD by a 2D load)"),
  integer<Proc, &PS::f1_lp_input>("f1.lp.input", 8.0, 1024.0, "2D: F1 LP input points (set to half of F1 TD by a 2D load)"),
  real<Proc, &PS::f1_lp_cutoff>("f1.lp.cutoff", 0.0, 1.0, 6, "2D: F1 LP relative singular-value cutoff"),
  choice<Proc, &PS::f1_lp_method>("f1.lp.method", lp_methods, "2D: F1 LP coefficients by SVD or Burg (MEM)"),
  choice<Proc, &PS::f1_lp_type>("f1.lp.type", lp_types, "2D: F1 LP on complex points or one real sequence"),
  toggle<Proc, &PS::f1_lp_reflect_roots>("f1.lp.reflect", "2D: F1 LP reflects roots inside the unit circle"),
  real<Hogwash, &HS::f1_gain>("f1.hw.gain", 0.0001, 1.0, 4, "2D: F1 HOGWASH loop gain"),
  real<Hogwash, &HS::f1_threshold>("f1.hw.threshold", 0.0, 1.0, 4, "2D: F1 HOGWASH stop level, fraction of the largest |value|"),
  integer<Hogwash, &HS::f1_mask_width>("f1.hw.width", 1.0, 2048.0, "2D: F1 HOGWASH mask half-width, points (at most half the F1 size)"),
  real<Hogwash, &HS::f1_reconstruction_linewidth_hz>("f1.hw.recon", 0.001, 100000.0, 3, "2D: F1 HOGWASH width of the restored lines, Hz"),
  choice<Hogwash, &HS::f1_shape>("f1.hw.shape", shapes, "2D: F1 HOGWASH shape of the restored lines"),
};

std::string lower(std::string_view text)
{
  std::string out;
  // Bytes go through unsigned char because std::tolower is undefined for negative values other
  // than EOF.
  for (char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Whole numbers without a fraction or exponent, others as short as they read back exactly (as
// the 32-bit float most fields are stored in, when the value is one).
std::string number_text(double v)
{
  // Whole numbers below 1e15 print as plain integers, for example 1048576 for the upper bound of
  // si.
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  char buf[512];
  // Fixed notation is used for magnitudes from 1e-6 up to below 1e15 and general notation outside
  // that span; zero is whole and never reaches this line.
  const auto format = std::fabs(v) >= 1e-6 && std::fabs(v) < 1e15 ? std::chars_format::fixed : std::chars_format::general;
  const float f = static_cast<float>(v);
  // When the double survives a round trip through float, the shortest float text is printed, so a
  // float field holding 0.3 shows "0.3" rather than "0.30000001192092896".
  const auto r = static_cast<double>(f) == v ? std::to_chars(buf, buf + sizeof buf, f, format)
                                             : std::to_chars(buf, buf + sizeof buf, v, format);
  return std::string(buf, r.ptr);
}

std::string choice_names(const ProcessingParam& p)
{
  std::string out;
  // Joins the names with '|', for example "on|off" for every toggle.
  for (const auto& c : p.choices) out += (out.empty() ? "" : "|") + std::string(c.name);
  return out;
}

std::string range_error(const ProcessingParam& p, std::string_view text)
{
  std::string what;
  switch (p.kind) {
    case ProcessingParamKind::integer: what = "a whole number from " + number_text(p.lowest) + " to " + number_text(p.highest); break;
    case ProcessingParamKind::real: what = "a number from " + number_text(p.lowest) + " to " + number_text(p.highest); break;
    case ProcessingParamKind::choice:
    case ProcessingParamKind::toggle: what = "one of " + choice_names(p); break;
  }
  // For example: "--param os.factor takes a whole number from 1 to 1024, not '0'".
  return "--param " + std::string(p.name) + " takes " + what + ", not '" + std::string(text) + "'";
}

} // namespace

std::optional<double> parse_number(std::string_view text)
{
  // The '+' is dropped because from_chars does not accept one. The whole text must be used and the
  // result finite, so "", "2x", "nan" and "1e999" (out of range) all give nullopt.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double v = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

namespace {

// Short names of the 2D pages' fields, the same in both dimensions.
struct ParamAlias {
  const char* alias;
  const char* name;
};

// Aliases are tried only after no table row matches the exact name.
constexpr ParamAlias aliases[] = {
  {"f2.fpc", "first_point"}, {"f1.fpc", "f1.first_point"}, {"f2.lp", "f2.lp.mode"}, {"f1.lp", "f1.lp.mode"},
  // F2 predicts backward only, with the backward settings.
  {"f2.lp.coefficients", "lpb.coefficients"}, {"f2.lp.input", "lpb.input"}, {"f2.lp.points", "lpb.points"},
};

} // namespace

std::span<const ProcessingParam> processing_params()
{
  return table;
}

const ProcessingParam* find_processing_param(std::string_view name)
{
  // Names are matched case-sensitively in this order: a table row, then an alias, then for an
  // "f2." name the rest of it. "f2.ph_mod" is a row, "f2.fpc" is an alias of first_point, and
  // "f2.lb" resolves to lb.
  for (const auto& p : table)
    if (name == p.name) return &p;
  for (const auto& a : aliases)
    if (name == a.alias) return find_processing_param(a.name);
  if (name.starts_with("f2.")) return find_processing_param(name.substr(3));
  return nullptr;
}

const ProcessingParam& processing_param(std::string_view name)
{
  if (const auto* p = find_processing_param(name)) return *p;
  // Unlike find_processing_param, which returns null, this throws std::out_of_range for an unknown
  // name.
  throw std::out_of_range("no processing parameter " + std::string(name));
}

std::optional<ParamAssignment> parse_param_assignment(std::string_view text, std::string& error)
{
  const auto equals = text.find('=');
  // The name must not be empty. An empty value gets past this check and then fails below with the
  // range message.
  if (equals == std::string_view::npos || equals == 0) {
    error = "--param needs NAME=VALUE, not '" + std::string(text) + "'";
    return std::nullopt;
  }
  // Splitting at the first '=' lets the value itself contain '='.
  const auto name = text.substr(0, equals);
  const auto value = text.substr(equals + 1);
  const ProcessingParam* p = find_processing_param(name);
  if (!p) {
    error = "--param: unknown parameter '" + std::string(name) + "' (veltrosan-cli params lists them)";
    return std::nullopt;
  }
  if (p->kind == ProcessingParamKind::choice || p->kind == ProcessingParamKind::toggle) {
    // Choice values are matched case-insensitively, so "ON" sets a toggle, while the name part
    // stays case-sensitive.
    const std::string wanted = lower(value);
    for (const auto& c : p->choices)
      if (wanted == c.name) return ParamAssignment{p, static_cast<double>(c.code)};
  } else if (const auto v = parse_number(value)) {
    // Reals take any finite number, while integer kinds reject fractions: os.factor=2.5 fails and
    // 2.0 is taken as 2. Both bounds are inclusive.
    const bool whole = p->kind == ProcessingParamKind::real || *v == std::trunc(*v);
    if (whole && *v >= p->lowest && *v <= p->highest) return ParamAssignment{p, *v};
  }
  // This one message covers an unmatched choice, unreadable text, a fraction and an out-of-range
  // value.
  error = range_error(*p, value);
  return std::nullopt;
}

void apply_param(Workspace& ws, const ParamAssignment& a)
{
  // Nothing is checked here. The rule linking lpb.input and lpb.coefficients is left to
  // param_rule_error, which can judge it only once both are set.
  a.param->set(ws, a.value);
}

std::string param_rule_error(const Workspace& ws)
{
  const auto& s = ws.proc;
  // Working in long long keeps 2 x coefficients from overflowing; lpb.coefficients 32 needs an
  // lpb.input of at least 64. An empty string means no rule is broken.
  if (static_cast<long long>(s.lp_back_input) < 2LL * s.lp_back_coefficients)
    return "lpb.input (" + std::to_string(s.lp_back_input) + ") must be at least 2 x lpb.coefficients (" +
           std::to_string(s.lp_back_coefficients) + "), that is " + std::to_string(2LL * s.lp_back_coefficients);
  return {};
}

std::string param_value_text(const ProcessingParam& p, const Workspace& ws)
{
  const double v = p.get(ws);
  // The first name whose code equals the stored value wins, so a detection mode of 2 shows as
  // "tppi" rather than "2".
  for (const auto& c : p.choices)
    if (v == c.code) return c.name;
  // A code read from a file that no name stands for.
  return number_text(v);
}

std::string param_range_text(const ProcessingParam& p)
{
  if (p.kind == ProcessingParamKind::choice || p.kind == ProcessingParamKind::toggle) return choice_names(p);
  // For example, lb shows "-100000..100000", and every toggle shows "on|off".
  return number_text(p.lowest) + ".." + number_text(p.highest);
}

std::string param_listing(const Workspace& ws)
{
  struct Row {
    std::string name, value, range, meaning;
  };
  // The heading row is measured along with the data rows, so each column is as wide as its longest
  // entry, heading included.
  std::vector<Row> rows{{"name", "value", "range", "meaning"}};
  for (const auto& p : table) rows.push_back({p.name, param_value_text(p, ws), param_range_text(p), p.meaning});
  std::size_t w_name = 0, w_value = 0, w_range = 0;
  for (const auto& r : rows) {
    w_name = std::max(w_name, r.name.size());
    w_value = std::max(w_value, r.value.size());
    w_range = std::max(w_range, r.range.size());
  }
  std::string out;
  for (const auto& r : rows) {
    // The widths are maxima, so the subtractions cannot wrap, and two spaces always separate the
    // columns.
    out += r.name + std::string(w_name - r.name.size() + 2, ' ');
    out += r.value + std::string(w_value - r.value.size() + 2, ' ');
    out += r.range + std::string(w_range - r.range.size() + 2, ' ');
    out += r.meaning + "\n";
  }
  return out;
}

} // namespace vt
