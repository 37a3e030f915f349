#include "proc1d/apk.h"

#include "core/spectrum_ops.h"

#include "core/text_file.h"
#include "core/workspace.h"
#include "import/processed_files.h"
#include "proc1d/kernels.h"
#include "proc1d/transform.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace vt {
namespace {

constexpr const char* no_spectrum_status = "No spectrum: transform the FID first";
constexpr std::size_t enough_peaks = 40;
constexpr int max_search_passes = 20;
constexpr double rise_per_noise = 50.0;
constexpr double rise_shrink = 0.8;
constexpr double width_level = 0.2;
// Radians to half-degrees: the antisymmetry sums give tan of twice the phase.
constexpr double half_angle_factor = 28.6479;
constexpr double fine_tune_degrees = 10.0;

// "%f" as the C locale prints it: the trace must not change with the locale the desktop sets.
std::string fixed6(double v)
{
  std::array<char, 400> buf{};
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, 6);
  return ec == std::errc() ? std::string(buf.data(), end) : std::string("0.000000");
}

std::string integer(long long v)
{
  return std::to_string(v);
}

// Whole turns of 360 degrees, as often as needed, until the angle lies in [-360, 360].
double into_two_turns(double degrees)
{
  if (!std::isfinite(degrees)) return 0.0;
  if (degrees > 360.0) {
    const double r = std::fmod(degrees, 360.0);
    return r == 0.0 ? 360.0 : r;
  }
  if (degrees < -360.0) {
    const double r = std::fmod(degrees, 360.0);
    return r == 0.0 ? -360.0 : r;
  }
  return degrees;
}

std::size_t line_points(const DataSet& d)
{
  const std::size_t si = d.F2Data.SI > 0 ? static_cast<std::size_t>(d.F2Data.SI) : 0;
  return std::min({si, d.SpecRe.size(), d.SpecIm.size()});
}

std::int32_t negated(std::int32_t v)
{
  return v == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::max() : -v;
}

} // namespace

std::vector<double> power_spectrum(std::span<const std::int32_t> re, std::span<const std::int32_t> im)
{
  const std::size_t n = std::min(re.size(), im.size());
  std::vector<double> power(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double r = re[i];
    const double m = im[i];
    power[i] = r * r + m * m;
  }
  return power;
}

std::vector<ApkPeak> scan_power_peaks(std::span<const double> power, double rise, double minimum)
{
  std::vector<ApkPeak> peaks;
  const std::size_t n = power.size();
  for (std::size_t i = 1; i + 1 < n && peaks.size() < apk_max_peaks; ++i) {
    const double p = power[i];
    if (!(p - power[i - 1] > rise && p - power[i + 1] > rise && p > minimum)) continue;
    // A line that never falls to a fifth of its top before the end reaches to the last point.
    std::size_t j = i;
    while (j < n && !(power[j] < width_level * p)) ++j;
    peaks.push_back({i, (j < n ? j : n - 1) - i});
  }
  return peaks;
}

std::vector<ApkPeak> search_phase_peaks(std::span<const double> power, double rise, double minimum)
{
  std::vector<ApkPeak> peaks;
  for (int pass = 0; pass < max_search_passes; ++pass) {
    peaks = scan_power_peaks(power, rise, minimum);
    if (peaks.size() >= enough_peaks) break;
    rise *= rise_shrink;
  }
  return peaks;
}

std::vector<std::size_t> isolated_peaks(std::span<const ApkPeak> peaks)
{
  std::vector<std::size_t> accepted;
  const std::size_t n = peaks.size();
  if (n == 1) accepted.push_back(0);
  if (n < 2) return accepted;
  // Signed arithmetic: position - 3 width goes below zero near the left end.
  auto pos = [&](std::size_t k) { return static_cast<long long>(peaks[k].position); };
  auto reach = [&](std::size_t k) { return 3 * static_cast<long long>(peaks[k].width); };
  for (std::size_t k = 0; k < n; ++k) {
    const bool clear_right = k + 1 == n || pos(k) + reach(k) < pos(k + 1);
    const bool clear_left = k == 0 || pos(k - 1) < pos(k) - reach(k);
    if (clear_left && clear_right) accepted.push_back(k);
  }
  return accepted;
}

PeakPhase measure_peak_phase(std::span<const std::int32_t> re, std::span<const std::int32_t> im, ApkPeak peak)
{
  const std::size_t n = std::min(re.size(), im.size());
  const std::size_t p = peak.position;
  double sr = 0.0, si = 0.0, sx = 0.0, sd = 0.0;
  if (p < n) {
    for (std::size_t m = 1; m < 2 * peak.width && p + m < n && m <= p; ++m) {
      const double dr = static_cast<double>(re[p + m]) - re[p - m];
      const double di = static_cast<double>(im[p + m]) - im[p - m];
      sr += dr;
      si += di;
      sx += di * dr;
      sd += di * di - dr * dr;
    }
  }
  // The sums are whole numbers, so Sd is 0 or at least 1 in size. With Sd = 0 the arctangent is at
  // its limit; with both sums 0 (a flat neighbourhood) the angle is undefined and taken as 0.
  double radians = 0.0;
  if (sd != 0.0) radians = std::atan(2.0 * sx / sd);
  else if (sx != 0.0) radians = std::copysign(std::acos(0.0), sx);
  PeakPhase out;
  const double a = radians * half_angle_factor;
  out.angle = a > 0.0 ? 90.0 - a : -a;
  if (sr > 0.0 && si < 0.0) out.quadrant = 0;
  else if (sr > 0.0 && si > 0.0) out.quadrant = 1;
  else if (sr < 0.0 && si > 0.0) out.quadrant = 2;
  else if (sr < 0.0 && si < 0.0) out.quadrant = 3;
  out.phase = 90.0 * out.quadrant + out.angle;
  return out;
}

PhaseConstants first_pass_phase(std::span<const double> positions, std::span<const double> phases, std::size_t size)
{
  const std::size_t n = std::min(positions.size(), phases.size());
  if (n == 0) return {};
  if (n == 1) return {-phases[0], 0.0};
  // Ordinary least squares, centred on the mean position: the same line as the normal
  // equations, without the cancellation of n sum(p^2) - (sum p)^2 on long spectra.
  double mean_p = 0.0, mean_phi = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    mean_p += positions[k];
    mean_phi += phases[k];
  }
  mean_p /= static_cast<double>(n);
  mean_phi /= static_cast<double>(n);
  double sxx = 0.0, sxy = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    sxx += (positions[k] - mean_p) * (positions[k] - mean_p);
    sxy += (positions[k] - mean_p) * (phases[k] - mean_phi);
  }
  // Lines all at one position have no slope.
  const double slope = sxx > 0.0 ? sxy / sxx : 0.0;
  const double intercept = mean_phi - slope * mean_p;
  const double span_degrees = slope * static_cast<double>(size);
  PhaseConstants c;
  c.ph0 = into_two_turns(-intercept);
  c.ph1 = std::fabs(span_degrees) >= 360.0 ? 0.0 : -span_degrees;
  return c;
}

double negated_ph0(double ph0)
{
  return ph0 <= 180.0 ? ph0 + 180.0 : ph0 - 180.0;
}

void negate_line(std::span<std::int32_t> re, std::span<std::int32_t> im)
{
  for (auto& v : re) v = negated(v);
  for (auto& v : im) v = negated(v);
}

double peak_integral(std::span<const std::int32_t> re, ApkPeak peak)
{
  if (peak.position >= re.size()) return 0.0;
  const std::size_t last = re.size() - 1;
  const std::size_t lo = peak.position > peak.width ? peak.position - peak.width : 0;
  const std::size_t hi = std::min(last, peak.position + std::min(peak.width, last));
  long long sum = 0;
  for (std::size_t i = lo; i <= hi; ++i) sum += re[i];
  return static_cast<double>(sum);
}

double next_fine_tune_step(double step, bool improved, bool first_step)
{
  if (improved) return 0.5 * step;
  return first_step ? -step : -0.5 * step;
}

double FineTune::total() const
{
  double sum = 0.0;
  for (double a : angle) sum += a;
  return sum;
}

FineTune fine_tune_zero_order(std::span<std::int32_t> re, std::span<std::int32_t> im, ApkPeak reference)
{
  const std::size_t n = std::min(re.size(), im.size());
  re = re.first(n);
  im = im.first(n);
  FineTune out;
  double previous = peak_integral(re, reference);
  out.start_integral = previous;
  double step = 1.0;
  for (int k = 0; k < apk_fine_tune_steps; ++k) {
    const double angle = fine_tune_degrees * step;
    rotate_phase(re, im, angle, 0.0);
    const double integral = peak_integral(re, reference);
    out.angle[static_cast<std::size_t>(k)] = angle;
    out.integral[static_cast<std::size_t>(k)] = integral;
    step = next_fine_tune_step(step, integral > previous, k == 0);
    previous = integral;
  }
  return out;
}

int apk_phase(Workspace& ws)
{
  auto& d = ws.data;
  const std::size_t n = line_points(d);
  if (!d.SpecRe.present() || !d.SpecIm.present() || n == 0) {
    ws.platform.status(no_spectrum_status);
    return 0;
  }
  const std::span<std::int32_t> re = d.SpecRe.span().first(n);
  const std::span<std::int32_t> im = d.SpecIm.span().first(n);
  std::string log;
  // A diagnostic trace: failing to write it must not stop the phasing.
  auto write_log = [&] { (void)write_file_atomically(ws.work_dir / "phase.txt", log); };

  const std::vector<double> power = power_spectrum(re, im);
  const double power_max = power.empty() ? 0.0 : *std::max_element(power.begin(), power.end());
  const double rise = static_cast<double>(d.noise_level) * ws.proc.peak_noise_threshold * rise_per_noise;
  const double minimum = ws.proc.peak_min_intensity * power_max;
  const std::vector<ApkPeak> peaks = search_phase_peaks(power, rise, minimum);
  if (peaks.empty()) {
    ws.platform.message(Icon::error, "Cannot locate any peaks for phasing,\nmanual phasing required");
    write_log();
    return 0;
  }
  log += "do_apk():  " + integer(static_cast<long long>(peaks.size())) + "  ref points found\n";

  std::vector<std::size_t> accepted = isolated_peaks(peaks);
  log += "do_apk(): sort completed, calculating phase, count2 = " + integer(static_cast<long long>(accepted.size())) +
         "\n";
  if (accepted.empty()) accepted.push_back(0);

  std::size_t reference = accepted.front();
  for (std::size_t k : accepted)
    if (power[peaks[k].position] > power[peaks[reference].position]) reference = k;

  std::vector<double> positions;
  std::vector<double> phases;
  for (std::size_t k : accepted) {
    const ApkPeak& peak = peaks[k];
    const PeakPhase ph = measure_peak_phase(re, im, peak);
    positions.push_back(static_cast<double>(peak.position));
    phases.push_back(ph.phase);
    const double hz = d.F2LeftHz - static_cast<double>(peak.position) * d.F2HzPerPoint;
    log += "# " + integer(static_cast<long long>(k)) + "    freq = " + fixed6(hz) +
           "    width = " + integer(static_cast<long long>(peak.width)) + "    phi = " + fixed6(ph.angle) +
           "   quadrant = " + integer(ph.quadrant) + "   phase = " + fixed6(ph.phase) + "\n";
  }
  if (accepted.size() > 1) log += "do_apk(): doing least squares\n";
  const PhaseConstants first = first_pass_phase(positions, phases, n);
  log += "   first pass: ph0 = " + fixed6(first.ph0) + ";    ph1 = " + fixed6(first.ph1) + "\n\n";

  rotate_phase(re, im, first.ph0, first.ph1);
  double ph0 = first.ph0;
  const ApkPeak ref = peaks[reference];
  if (re[ref.position] < 0) {
    negate_line(re, im);
    ph0 = negated_ph0(ph0);
  }

  const FineTune tune = fine_tune_zero_order(re, im, ref);
  for (int k = 0; k < apk_fine_tune_steps; ++k) {
    const auto prev = static_cast<std::size_t>(k - 1);
    const double angle = k == 0 ? 0.0 : tune.angle[prev];
    const double integral = k == 0 ? tune.start_integral : tune.integral[prev];
    log += "   fine tune: angle = " + fixed6(angle) + "    integral = " + fixed6(integral) + "\n";
  }
  ph0 += tune.total();

  // The data record keeps the total phase applied since the transform, as "pk" does, so that the
  // next transform with the processing record reproduces this spectrum.
  d.F2Data.PHC0 = static_cast<float>(d.F2Data.PHC0 + ph0);
  d.F2Data.PHC1 = static_cast<float>(d.F2Data.PHC1 + first.ph1);
  d.F2Proc.PHC0 = d.F2Data.PHC0;
  d.F2Proc.PHC1 = d.F2Data.PHC1;
  update_scale(ws);
  ws.phasing.ph0 = 0.0;
  ws.phasing.ph1 = 0.0;
  write_log();
  return 1;
}

void do_apk(Workspace& ws)
{
  (void)apk_phase(ws);
}

void cmd_apk(Workspace& ws)
{
  if (!spectrum_held(ws)) return;
  // After "no peaks" the error box has told the user; the spectrum is unchanged, so there is
  // nothing to report as complete or to save.
  if (apk_phase(ws) != 1) return;
  ws.platform.status("Automatic phasing complete");
  if (ws.live.auto_save != 0 && write_processed_1d(ws) > 0) ws.platform.status("Processed data saved to disk");
  ws.platform.redraw();
}

} // namespace vt
