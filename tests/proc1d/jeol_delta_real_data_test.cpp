#include "proc1d/transform.h"

#include "core/open_data_set.h"
#include "import/register_readers.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vt {
namespace {

// The ten strongest lines of the JCAMP-DX export of the same Rutin sample
// (jcamp/Rutin_3080ug200uL_DMSOd6_qHNMR_400MHz_JDX.jdx, made from this FID by other software),
// in ppm.
constexpr double exported_lines[] = {2.4615, 3.2980, 7.4902, 0.9439, 0.9588, 12.5574, 4.3420, 10.7794, 9.6157, 9.1271};

TEST(JeolDeltaRealData, RutinLinesMatchTheExportedSpectrum)
{
  test::WorkspaceFixture f;
  auto& ws = f.ws;
  auto& d = ws.data;
  register_readers(ws.loaders);
  ws.live.auto_load = 0;
  d.DataFormat = format_bruker;  // the file is recognised by its name and content
  const auto copy = test::copy_shared_data("jeol", f.tmp.path());
  ASSERT_EQ(open_document(ws, (copy / "Rutin_3080ug200uL_DMSOd6_qHNMR_400MHz_Jeol.jdf").string()), 1)
    << testing::PrintToString(f.platform.messages());
  ASSERT_EQ(d.DataFormat, format_jeol_delta);
  EXPECT_EQ(d.Title, "Rutin_RUTI01_3080u200u");
  EXPECT_EQ(d.F2Data.TD, 65536);
  EXPECT_NEAR(d.F2Data.SFO1, 399.782198, 1e-6);

  d.F2Proc.LB = 0.5f;
  ASSERT_EQ(load_fid(ws, true), 1);
  apply_em(ws, dim_f2);
  transform_fid(ws);
  finish_spectrum(ws);
  const std::size_t n = d.SpecRe.size();
  std::vector<double> magnitude(n);
  for (std::size_t k = 0; k < n; ++k) magnitude[k] = std::hypot(double(d.SpecRe[k]), double(d.SpecIm[k]));
  const double top = *std::max_element(magnitude.begin(), magnitude.end());

  // Line positions from the magnitude (free of any phase error), interpolated between points.
  std::vector<double> ours;
  for (std::size_t k = 1; k + 1 < n; ++k) {
    const double a = magnitude[k - 1], b = magnitude[k], c = magnitude[k + 1];
    if (b > a && b >= c && b > 0.05 * top) {
      const double x = double(k) + 0.5 * (a - c) / (a - 2 * b + c);
      ours.push_back((d.F2LeftHz - x * d.F2HzPerPoint) / d.F2Data.SF);
    }
  }
  auto nearest = [&](double ppm) {
    return *std::min_element(ours.begin(), ours.end(),
                             [&](double p, double q) { return std::fabs(p - ppm) < std::fabs(q - ppm); });
  };
  for (double line : exported_lines) EXPECT_NEAR(nearest(line), line, 0.002) << "exported line at " << line;

  // With the filter delay removed the lines are close to one phase across the spectrum; without
  // it the phase would turn by 360 degrees every 1/20 of the width.
  auto phase_at = [&](double ppm) {
    const auto k = static_cast<std::size_t>(std::lround((d.F2LeftHz - nearest(ppm) * d.F2Data.SF) / d.F2HzPerPoint));
    return std::atan2(double(d.SpecIm[k]), double(d.SpecRe[k])) * 180.0 / M_PI;
  };
  for (double line : exported_lines)
    EXPECT_LT(std::fabs(std::remainder(phase_at(line) - phase_at(exported_lines[0]), 360.0)), 75.0) << line;
}

} // namespace
} // namespace vt
