/*
 * Compares a simulated spectrum with the experimental one over a frequency range. Each spectrum is
 * divided by its own largest absolute value there, and point-by-point squared differences give an
 * RMS and a chi-squared figure. compare_simulation reports refusals through the sink, and the two
 * wrappers return one figure, or 0 on refusal.
 */
#include "dnmr/compare.h"

#include "core/data_set.h"
#include "core/spectrum_ops.h"
#include "numeric/message_sink.h"

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

// Point of a frequency for the comparison range: truncated, an index outside the spectrum
// falling back to the given end.
long long range_point(const DataSet& ds, double hz, long long si, long long fallback)
{
  // Points count from the left edge, so with a left edge of 1000 Hz and 0.5 Hz per point, 990 Hz
  // gives 20. NaN or an out-of-range index fails the test and takes the fallback.
  const double p = std::trunc((ds.F2LeftHz - hz) / ds.F2HzPerPoint);
  if (!(p >= 0.0 && p <= static_cast<double>(si - 1))) return fallback;
  return static_cast<long long>(p);
}

} // namespace

std::optional<SimulationFit> compare_simulation(const DataSet& ds, double left_hz, double right_hz,
                                                MessageSink& sink)
{
  if (!ds.SpecRe.present() || !ds.SimSpec.present()) {
    sink.error_box("You must have both experimental and simulated data\n available for this function");
    return std::nullopt;
  }
  // Taking the smallest of the declared size and both array sizes keeps every index within both
  // arrays.
  const long long si = std::min({static_cast<long long>(ds.F2Data.SI), static_cast<long long>(ds.SpecRe.size()),
                                 static_cast<long long>(ds.SimSpec.size())});
  const double me = max_abs_in_range(ds, left_hz, right_hz, 0);
  const double ms = max_abs_in_range(ds, left_hz, right_hz, 1);
  if (si < 1 || me == 0.0 || ms == 0.0) {
    sink.error_box("The experimental or the simulated spectrum is zero over the displayed region");
    return std::nullopt;
  }
  // Ends outside the spectrum clip to the first and last point.
  const long long i1 = range_point(ds, left_hz, si, 0);
  const long long i2 = range_point(ds, right_hz, si, si - 1);
  if (i2 <= i1) {
    sink.error_box("The displayed region holds a single point: widen it to compare the spectra");
    return std::nullopt;
  }
  SimulationFit fit;
  double sum_sq = 0.0;
  for (long long i = i1; i <= i2; ++i) {
    const double e = ds.SpecRe[static_cast<std::size_t>(i)] / me;
    const double s = ds.SimSpec[static_cast<std::size_t>(i)] / ms;
    const double d2 = (e - s) * (e - s);
    sum_sq += d2;
    // Points where the simulation is exactly 0 are left out of chi-squared but still count in the
    // sum for the RMS.
    if (s != 0.0) fit.chi_squared += d2 / s;
  }
  // The divisor is the number of intervals, so points 20 to 30 divide by 10, not 11.
  fit.rms = std::sqrt(sum_sq / static_cast<double>(i2 - i1));
  return fit;
}

double simulation_chi_squared(const DataSet& ds, double left_hz, double right_hz, MessageSink& sink)
{
  const auto fit = compare_simulation(ds, left_hz, right_hz, sink);
  return fit ? fit->chi_squared : 0.0;
}

double simulation_rms(const DataSet& ds, double left_hz, double right_hz, MessageSink& sink)
{
  const auto fit = compare_simulation(ds, left_hz, right_hz, sink);
  return fit ? fit->rms : 0.0;
}

} // namespace vt
