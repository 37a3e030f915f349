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
#include <complex>
#include <limits>
#include <numbers>
#include <string>
#include <utility>

namespace vt {
namespace {

constexpr const char* no_spectrum_status = "No spectrum: transform the FID first";
constexpr std::size_t enough_peaks = 40;
constexpr int max_search_passes = 20;
constexpr double rise_per_noise = 50.0;
constexpr double rise_shrink = 0.8;
constexpr double width_level = 0.2;
constexpr double floor_step = 0.1;
constexpr int floor_steps = 3;
// A lowered floor stays above lines of this many noise levels (about 8 standard deviations).
constexpr double lowest_line_noise = 50.0;
// Radians to half-degrees: the antisymmetry sums give tan of twice the phase.
constexpr double half_angle_factor = 28.6479;
constexpr double fine_tune_degrees = 10.0;
constexpr double radians_per_degree = std::numbers::pi / 180.0;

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

double line_centre(std::span<const std::int32_t> re, std::span<const std::int32_t> im, std::size_t position)
{
  const std::size_t n = std::min(re.size(), im.size());
  const auto p = static_cast<double>(position);
  if (position == 0 || position + 1 >= n) return p;
  auto inverse_power = [&](std::size_t k) {
    const double r = re[k];
    const double m = im[k];
    return 1.0 / (r * r + m * m);
  };
  const double left = inverse_power(position - 1);
  const double mid = inverse_power(position);
  const double right = inverse_power(position + 1);
  const double curvature = left - 2.0 * mid + right;
  // Zero power gives infinities; a point that is no top gives no (or a far) vertex.
  if (!std::isfinite(curvature) || !(curvature > 0.0)) return p;
  const double shift = 0.5 * (left - right) / curvature;
  return p + std::clamp(shift, -0.5, 0.5);
}

PhaseLines find_phase_lines(std::span<const double> power, double rise, double minimum, double lowest)
{
  PhaseLines out;
  out.peaks = search_phase_peaks(power, rise, minimum);
  out.isolated = isolated_peaks(out.peaks);
  double floor = 1.0;
  for (int k = 0; k < floor_steps && out.isolated.size() < 2; ++k) {
    floor *= floor_step;
    if (minimum * floor < lowest) break;
    std::vector<ApkPeak> peaks = search_phase_peaks(power, rise, minimum * floor);
    std::vector<std::size_t> isolated = isolated_peaks(peaks);
    if (isolated.size() < 2) continue;
    out.peaks = std::move(peaks);
    out.isolated = std::move(isolated);
    out.floor = floor;
  }
  return out;
}

PeakPhase measure_peak_phase(std::span<const std::int32_t> re, std::span<const std::int32_t> im, ApkPeak peak)
{
  const std::size_t n = std::min(re.size(), im.size());
  double sr = 0.0, si = 0.0, sx = 0.0, sd = 0.0;
  if (peak.position < n) {
    const double centre = line_centre(re, im, peak.position);
    const double last = static_cast<double>(n - 1);
    auto at = [&](std::span<const std::int32_t> y, double x) {
      const auto i = static_cast<std::size_t>(x);
      const double t = x - static_cast<double>(i);
      return t == 0.0 ? static_cast<double>(y[i]) : (1.0 - t) * y[i] + t * y[i + 1];
    };
    for (std::size_t m = 1; m < 2 * peak.width; ++m) {
      const double up = centre + static_cast<double>(m);
      const double down = centre - static_cast<double>(m);
      if (up > last || down < 0.0) break;
      const double dr = at(re, up) - at(re, down);
      const double di = at(im, up) - at(im, down);
      sr += dr;
      si += di;
      sx += di * dr;
      sd += di * di - dr * dr;
    }
  }
  // With Sd = 0 the arctangent is at its limit; with both sums 0 (a flat neighbourhood) the angle
  // is undefined and taken as 0.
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
  positions = positions.first(n);
  phases = phases.first(n);
  const double points = static_cast<double>(size);

  // The phases are taken modulo half a turn: a negative line measures half a turn off and must
  // not pull the line; the tallest line's sign is settled after the fit. On doubled angles, how
  // closely the phases gather about a line of this slope, and the intercept they gather at.
  auto gathered = [&](double slope) {
    std::complex<double> sum;
    for (std::size_t k = 0; k < n; ++k)
      sum += std::polar(1.0, 2.0 * (phases[k] - slope * positions[k]) * radians_per_degree);
    return std::pair{std::abs(sum), 0.5 * std::arg(sum) / radians_per_degree};
  };
  // Slopes inside the first-order range, from 0 outwards, in steps that move the line by at
  // most 1 degree across the lines; a slope further out must gather the phases better to win.
  const auto [lo, hi] = std::minmax_element(positions.begin(), positions.end());
  const double spread = *hi - *lo;
  const double limit = points > 0.0 ? 360.0 / points : 0.0;
  double slope = 0.0;
  auto [best, intercept] = gathered(0.0);
  if (spread > 0.0 && limit > 0.0) {
    // No more than a few thousand slopes, whatever the positions.
    const double step = std::max(std::min(limit, 1.0 / spread), limit / 4096.0);
    for (double s = step; s < limit; s += step) {
      for (const double candidate : {s, -s}) {
        const auto [r, c] = gathered(candidate);
        if (r > best * (1.0 + 1e-9)) {
          best = r;
          intercept = c;
          slope = candidate;
        }
      }
    }
  }

  // Each phase by half turns nearest that line, then the least-squares line through them,
  // centred on the mean position (no cancellation of n sum(p^2) - (sum p)^2 on long spectra);
  // again from the refined line until no phase changes.
  std::vector<double> half_turns(n, 0.0);
  for (int round = 0; round < 3; ++round) {
    bool changed = false;
    for (std::size_t k = 0; k < n; ++k) {
      const double t = std::round((intercept + slope * positions[k] - phases[k]) / 180.0);
      const double turns = std::isfinite(t) ? t : 0.0;
      changed = changed || turns != half_turns[k];
      half_turns[k] = turns;
    }
    if (round > 0 && !changed) break;
    double mean_p = 0.0, mean_phi = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      mean_p += positions[k];
      mean_phi += phases[k] + 180.0 * half_turns[k];
    }
    mean_p /= static_cast<double>(n);
    mean_phi /= static_cast<double>(n);
    double sxx = 0.0, sxy = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      sxx += (positions[k] - mean_p) * (positions[k] - mean_p);
      sxy += (positions[k] - mean_p) * (phases[k] + 180.0 * half_turns[k] - mean_phi);
    }
    // Lines all at one position have no slope.
    slope = sxx > 0.0 ? sxy / sxx : 0.0;
    intercept = mean_phi - slope * mean_p;
  }
  // The line on the side of most lines as measured, not turned by half a turn.
  const auto turned = std::count_if(half_turns.begin(), half_turns.end(),
                                    [](double t) { return std::fmod(std::fabs(t), 2.0) == 1.0; });
  if (2 * static_cast<std::size_t>(turned) > n) intercept += 180.0;

  const double span_degrees = slope * points;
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

double negative_area_ratio(std::span<const std::int32_t> re)
{
  double positive = 0.0, negative = 0.0;
  for (const std::int32_t v : re) (v > 0 ? positive : negative) += std::fabs(static_cast<double>(v));
  return positive > 0.0 ? negative / positive : std::numeric_limits<double>::infinity();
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
  const double noise_line = lowest_line_noise * static_cast<double>(d.noise_level);
  const PhaseLines found = find_phase_lines(power, rise, minimum, noise_line * noise_line);
  const std::vector<ApkPeak>& peaks = found.peaks;
  std::vector<std::size_t> accepted = found.isolated;
  if (peaks.empty()) {
    ws.platform.message(Icon::error, "Cannot locate any peaks for phasing,\nmanual phasing required");
    write_log();
    return 0;
  }
  log += "do_apk():  " + integer(static_cast<long long>(peaks.size())) + "  ref points found\n";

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

  // The spectrum as it came, turned as the result will be (tallest line up), to judge the result by.
  std::vector<std::int32_t> start_re(re.begin(), re.end());
  std::vector<std::int32_t> start_im(im.begin(), im.end());
  const bool start_down = start_re[peaks[reference].position] < 0;
  if (start_down) negate_line(start_re, start_im);

  rotate_phase(re, im, first.ph0, first.ph1);
  double ph0 = first.ph0;
  double ph1 = first.ph1;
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
  if (found.floor < 1.0)
    log += "do_apk(): second line found with the intensity floor lowered to " +
           fixed6(ws.proc.peak_min_intensity * found.floor) + "\n";

  // Lines whose phases mislead (overlaps, a distorted baseline, one line too few for the first
  // order) can leave a spectrum worse than it came: then it stays as it came.
  const double start_ratio = negative_area_ratio(start_re);
  const double result_ratio = negative_area_ratio(re);
  if (result_ratio > start_ratio) {
    std::copy(start_re.begin(), start_re.end(), re.begin());
    std::copy(start_im.begin(), start_im.end(), im.begin());
    ph0 = start_down ? negated_ph0(0.0) : 0.0;
    ph1 = 0.0;
    log += "do_apk(): result not kept: negative/positive area " + fixed6(result_ratio) + " against " +
           fixed6(start_ratio) + " before\n";
  }

  // The data record keeps the total phase applied since the transform, as "pk" does, so that the
  // next transform with the processing record reproduces this spectrum.
  d.F2Data.PHC0 = static_cast<float>(d.F2Data.PHC0 + ph0);
  d.F2Data.PHC1 = static_cast<float>(d.F2Data.PHC1 + ph1);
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
