#include "proc2d/commands_2d.h"
#include "proc2d/proc2d.h"

#include "core/open_data_set.h"
#include "import/register_readers.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace vt {
namespace {

struct MapPoint {
  double f1_ppm, f2_ppm;
};

// The largest |RR| within ±w1 ppm (F1) and ±w2 ppm (F2) of a place on the map.
long long largest_near(const DataSet& d, MapPoint at, double w1, double w2)
{
  long long best = 0;
  for (std::size_t r = 0; r < d.RR.rows(); ++r) {
    const double f1 = (d.F1LeftHz - static_cast<double>(r) * d.F1HzPerPoint) / d.F1Data.SF;
    if (std::fabs(f1 - at.f1_ppm) > w1) continue;
    const auto row = d.RR.row(r);
    for (std::size_t c = 0; c < row.size(); ++c) {
      const double f2 = (d.F2LeftHz - static_cast<double>(c) * d.F2HzPerPoint) / d.F2Data.SF;
      if (std::fabs(f2 - at.f2_ppm) <= w2) best = std::max(best, std::llabs(static_cast<long long>(row[c])));
    }
  }
  return best;
}

// Azithromycin gHSQCAD: the gradient-selected increments (phase=1,2 with f1coef "1 0 1 0 0 -1 0 1")
// combine as echo and antiecho. The cross peaks then lie at their 1H/13C shifts in CDCl3, and
// nothing is left at their F1 mirror images.
TEST(VarianHsqcRealData, CrossPeaksLieAtTheirCarbonShifts)
{
  test::WorkspaceFixture f;
  auto& ws = f.ws;
  register_readers(ws.loaders);
  register_2d_steps(ws.loaders);
  ws.live.auto_load = 0;
  ws.live.auto_save = 0;
  ws.data.DataFormat = format_varian;
  const auto dir = test::copy_shared_data("varian/azithromycin_ghsqcad.fid", f.tmp.path());
  f.platform.answers.push_back(true);
  ASSERT_EQ(open_document(ws, (dir / "fid").string()), 1);
  ASSERT_EQ(ws.data.ProgramMode, 1) << "procpar's sw1 makes it 2D";

  auto& d = ws.data;
  d.F2Proc.SI = 1024;
  d.F1Proc.SI = 512;
  d.F1Proc.MC2 = 5;
  d.F1Proc.WDW = d.F2Proc.WDW = 4;
  d.F1SineShift = d.F2SineShift = 90.0;
  ws.proc.f1_reverse = false;
  cmd_transform_both(ws);
  ASSERT_EQ(f.platform.status_text, "2D Processing complete");
  ASSERT_EQ(d.RR.rows(), 512u);
  ASSERT_EQ(d.RR.cols(), 1024u);

  const MapPoint dimethylamino{40.3, 2.29}, methoxy{49.5, 3.33}, anomeric{103.0, 4.43};
  const long long top = largest_near(d, dimethylamino, 1.0, 0.04);
  EXPECT_EQ(top, largest_near(d, {60.0, 3.0}, 60.0, 3.0)) << "N(CH3)2 is the strongest cross peak";
  const long long noise = largest_near(d, {62.0, 5.8}, 3.0, 0.15);
  EXPECT_GT(top, 50 * noise);
  for (const auto& p : {methoxy, anomeric}) EXPECT_GT(largest_near(d, p, 1.0, 0.04), 5 * noise) << p.f1_ppm;
  // F1 runs from 120 ppm down to 0: a wrong sign or quadrature would put images at 120 - x.
  EXPECT_LT(largest_near(d, {120.0 - 40.3, 2.29}, 1.0, 0.04), top / 20);
}

} // namespace
} // namespace vt
