/*
 * Checks the 1D processing chain on real Bruker data sets against the vendor's own processed
 * spectra of the same FID. Each case copies the raw set into a temporary workspace and opens its
 * fid. It then loads it, applies exponential weighting, transforms, finishes the spectrum and
 * phase-corrects with the vendor's PHC0 and PHC1. The ten tallest vendor maxima are mapped from
 * ppm onto this program's point axis. Each must have one of our local maxima within 1.5 points and
 * the same phase within 2 degrees, and the whole real spectrum must stay mostly positive.
 */
#include "proc1d/transform.h"

#include "core/open_data_set.h"
#include "import/register_readers.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace vt {
namespace {

// The vendor's own processing of the same FID: its processed real and imaginary spectra and the
// processing parameters they were made with.
struct VendorSpectrum {
  std::vector<std::int32_t> re;
  std::vector<std::int32_t> im;
  std::map<std::string, double> procs;

  // Turns a fractional vendor point index into ppm: OFFSET is the ppm of point 0 and each point
  // steps down by SW_p / (SF * SI). E.g. OFFSET 10, SW_p 5000, SF 500, SI 1000 puts point 100 at
  // 10 - 100 * 5000 / 500000 = 9 ppm. A key missing from procs makes at() throw.
  double ppm_of(double i) const
  {
    return procs.at("OFFSET") - i * procs.at("SW_p") / (procs.at("SF") * procs.at("SI"));
  }
};

// Reads 1r and 1i as little-endian int32 and keeps only the six keys below from procs; keys absent
// from the file stay absent from the map.
VendorSpectrum read_vendor(const std::filesystem::path& pdata)
{
  VendorSpectrum v;
  v.re = test::read_int32_le(pdata / "1r");
  v.im = test::read_int32_le(pdata / "1i");
  std::ifstream in(pdata / "procs");
  std::string line;
  while (std::getline(in, line)) {
    for (const char* key : {"OFFSET", "SW_p", "SF", "SI", "PHC0", "PHC1"}) {
      // The trailing "=" keeps "##$SI=" from matching a longer key that merely starts with SI;
      // rfind(prefix, 0) == 0 is a starts-with test.
      const std::string prefix = std::string("##$") + key + "=";
      if (line.rfind(prefix, 0) == 0) v.procs[key] = std::stod(line.substr(prefix.size()));
    }
  }
  return v;
}

// Interior indices strictly above the left neighbour, at least the right one and above floor. A
// two-point flat top is reported once, at its left point, and the end points never qualify.
template <typename T>
std::vector<std::size_t> local_maxima(const std::vector<T>& y, double floor)
{
  std::vector<std::size_t> out;
  for (std::size_t i = 1; i + 1 < y.size(); ++i)
    if (y[i] > y[i - 1] && y[i] >= y[i + 1] && y[i] > floor) out.push_back(i);
  return out;
}

// Summed magnitude of the negative points over that of the positive ones; zeros add nothing to
// either side.
double negative_to_positive_area(const std::vector<std::int32_t>& y)
{
  double pos = 0.0, neg = 0.0;
  for (auto v : y) (v > 0 ? pos : neg) += std::fabs(static_cast<double>(v));
  return neg / pos;
}

struct RealCase {
  std::string folder;  // the raw data set
  std::string vendor;  // folder whose pdata/1 holds the vendor's processing of it
};

// Lets gtest print a case as its raw folder name in failure messages.
void PrintTo(const RealCase& c, std::ostream* os)
{
  *os << c.folder;
}

class TransformRealData : public ::testing::TestWithParam<RealCase> {};

TEST_P(TransformRealData, LinesAndPhaseAgreeWithTheVendorProcessing)
{
  const auto& c = GetParam();
  test::WorkspaceFixture f;
  auto& ws = f.ws;
  auto& d = ws.data;
  register_readers(ws.loaders);
  ws.live.auto_load = 0;
  d.DataFormat = format_bruker;
  const auto dir = test::copy_shared_data(c.folder, f.tmp.path()) / "1";
  const auto vendor = read_vendor(test::shared_data(c.vendor) / "1" / "pdata" / "1");
  // The vendor array must hold SI points, or ppm_of's scale would not match the indices used
  // below.
  ASSERT_EQ(vendor.re.size(), static_cast<std::size_t>(vendor.procs.at("SI")));
  ASSERT_EQ(open_document(ws, (dir / "fid").string()), 1);
  // Digital-filter data, so finish_spectrum applies the group-delay phase that the phase check
  // below relies on.
  ASSERT_EQ(d.AcqMode, acq_digital_filter);

  ASSERT_EQ(load_fid(ws, true), 1);
  apply_em(ws, dim_f2);
  transform_fid(ws);
  finish_spectrum(ws);
  // The vendor's constants, so that the phases can be compared line by line.
  d.F2Proc.PHC0 = static_cast<float>(vendor.procs.at("PHC0"));
  d.F2Proc.PHC1 = static_cast<float>(vendor.procs.at("PHC1"));
  phase_correct(ws);
  ASSERT_EQ(d.SpecRe.size(), vendor.re.size());

  // Copies our spectrum into int32 vectors of the same type as the vendor arrays, so both go
  // through the same helpers.
  const std::vector<std::int32_t> re(d.SpecRe.data(), d.SpecRe.data() + d.SpecRe.size());
  const std::vector<std::int32_t> im(d.SpecIm.data(), d.SpecIm.data() + d.SpecIm.size());
  const double top = std::fabs(static_cast<double>(*std::max_element(re.begin(), re.end())));
  // A floor of 1 % of our tallest point keeps small noise bumps from being picked as the nearest
  // line.
  const auto ours = local_maxima(re, 0.01 * top);
  auto tallest = local_maxima(vendor.re, 0.0);
  std::sort(tallest.begin(), tallest.end(), [&](auto a, auto b) { return vendor.re[a] > vendor.re[b]; });
  tallest.resize(10);

  const double sf = d.F2Data.SF;
  for (auto i : tallest) {
    // The vendor line on our axis: Hz of point k = F2LeftHz - k F2HzPerPoint.
    const double ppm = vendor.ppm_of(static_cast<double>(i));
    const double target = (d.F2LeftHz - ppm * sf) / d.F2HzPerPoint;
    const auto nearest = *std::min_element(ours.begin(), ours.end(), [&](auto a, auto b) {
      return std::fabs(a - target) < std::fabs(b - target);
    });
    EXPECT_LE(std::fabs(nearest - target), 1.5) << "vendor line at " << ppm << " ppm";
    // Same constants, same phase: the group delay and the sign conventions agree.
    const double ours_phase = std::atan2(static_cast<double>(im[i]), static_cast<double>(re[i]));
    const double vendor_phase = std::atan2(static_cast<double>(vendor.im[i]), static_cast<double>(vendor.re[i]));
    // std::remainder wraps the difference into [-180, 180] degrees, so 359 against 1 degree counts
    // as -2, not 358.
    const double diff = std::remainder(ours_phase - vendor_phase, 2.0 * M_PI) * 180.0 / M_PI;
    EXPECT_LT(std::fabs(diff), 2.0) << "phase at the line at " << ppm << " ppm";
  }
  EXPECT_LT(negative_to_positive_area(re), 0.1);
}

// In the cyclosporin case the raw and vendor folders are the same set: the raw copy is processed
// while pdata/1 is read in place.
INSTANTIATE_TEST_SUITE_P(Bruker, TransformRealData,
                         ::testing::Values(RealCase{"bruker/aspirin-1h", "bruker/aspirin-1h-processed"},
                                           RealCase{"bruker/cyclosporin_1h", "bruker/cyclosporin_1h"}),
                         [](const auto& info) { return info.index == 0 ? std::string("aspirin") : std::string("cyclosporin"); });

} // namespace
} // namespace vt
