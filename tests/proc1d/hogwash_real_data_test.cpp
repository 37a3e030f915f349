#include "proc1d/hogwash.h"

#include "core/open_data_set.h"
#include "core/spectrum_ops.h"
#include "import/register_readers.h"
#include "proc1d/commands.h"
#include "proc1d/measure.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace vt {
namespace {

struct Line {
  double hz = 0.0;     // vertex of the parabola through the top three points
  double width = 0.0;  // full width at half height, Hz, between linearly interpolated crossings
  double height = 0.0;
};

// The tallest line of y between the points of left_hz and right_hz.
Line measure_line(const DataSet& d, double left_hz, double right_hz)
{
  const auto y = real_spectrum(d);
  const auto top = tallest_point(y, point_of_hz(d, left_hz), point_of_hz(d, right_hz));
  const auto p = static_cast<std::size_t>(top.position);
  Line line;
  line.height = top.height;
  line.hz = interpolate_peak(y, p, d.F2LeftHz, d.F2HzPerPoint);
  const double half = top.height / 2.0;
  // Fractional point where y falls through half height, walking from the top by `step`.
  auto crossing = [&](int step) {
    std::size_t i = p;
    while (i > 0 && i + 1 < y.size() && y[i] > half) i = static_cast<std::size_t>(static_cast<long long>(i) + step);
    const double inside = y[static_cast<std::size_t>(static_cast<long long>(i) - step)];
    const double fraction = (inside - half) / (inside - y[i]);
    return static_cast<double>(i) - step * (1.0 - fraction);
  };
  line.width = (crossing(1) - crossing(-1)) * d.F2HzPerPoint;
  return line;
}

// The aspirin methyl singlet (about 2.3 ppm) after em + ft + pk, then HOGWASH over 2.6 .. 2.0 ppm
// with a synthetic Lorentzian mask of the line's own width, or the line itself as mask.
TEST(HogwashRealData, MasksNarrowTheAspirinMethylLineInPlace)
{
  struct Case {
    std::int32_t mask;
    double reconstruction;
  } cases[] = {
    {hogwash_mask_synthetic, 0.1},  // the default reconstruction width, less than a point
    {hogwash_mask_synthetic, 0.3},
    {hogwash_mask_extracted, 0.1},
  };
  for (const auto& [mask, reconstruction] : cases) {
    const char* kind = mask == hogwash_mask_synthetic ? "synthetic Lorentzian" : "extracted";
    SCOPED_TRACE(kind);
    SCOPED_TRACE(reconstruction);
    test::WorkspaceFixture f;
    auto& ws = f.ws;
    auto& d = ws.data;
    register_readers(ws.loaders);
    ws.live.auto_load = 0;
    ws.live.auto_save = 0;
    d.DataFormat = format_bruker;
    const auto dir = test::copy_shared_data("bruker/aspirin-1h", f.tmp.path()) / "1";
    ASSERT_EQ(open_document(ws, (dir / "fid").string()), 1);
    cmd_em_ft_pk(ws);
    const double sf = d.F2Data.SF;
    const double left = 2.6 * sf;
    const double right = 2.0 * sf;
    const Line before = measure_line(d, left, right);
    ASSERT_NEAR(before.hz / sf, 2.3, 0.1);

    ws.display.PlotLeftHz = left;
    ws.display.PlotRightHz = right;
    auto& s = ws.proc.hogwash;
    s.mask = mask;
    s.synthetic_shape = shape_lorentzian;
    s.synthetic_linewidth_hz = before.width;
    s.peak_hz = before.hz;
    s.reconstruction_linewidth_hz = reconstruction;
    f.platform.calls.clear();
    cmd_hogwash(ws);
    ASSERT_EQ(f.platform.status_text, "HOGWASH complete");
    ASSERT_TRUE(f.platform.messages(Icon::error).empty());
    const Line after = measure_line(d, left, right);

    std::printf("aspirin methyl line, %s mask, reconstruction %.1f Hz: %.5f ppm, %.3f Hz wide, height %.0f; after HOGWASH "
                "%.5f ppm (moved %+.4f Hz), %.3f Hz wide, height %.0f (%s; point spacing %.4f Hz)\n",
                kind, reconstruction, before.hz / sf, before.width, before.height, after.hz / sf, after.hz - before.hz,
                after.width, after.height, f.platform.messages(Icon::information).at(0).c_str(), d.F2HzPerPoint);
    EXPECT_LT(after.width, 0.6 * before.width);
    EXPECT_NEAR(after.hz, before.hz, 0.5 * d.F2HzPerPoint);
  }
}

} // namespace
} // namespace vt
