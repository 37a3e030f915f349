#include "proc1d/commands.h"
#include "proc1d/transform.h"

#include "core/open_data_set.h"
#include "core/spectrum_ops.h"
#include "import/register_readers.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace vt {
namespace {

// A copy of a real data set opened in 1D with the given format, Auto Load off.
std::filesystem::path open_copy(test::WorkspaceFixture& f, const std::string& folder, const std::string& file,
                                std::uint16_t format)
{
  register_readers(f.ws.loaders);
  f.ws.live.auto_load = 0;
  f.ws.live.auto_save = 0;
  f.ws.data.DataFormat = format;
  const auto copy = test::copy_shared_data(folder, f.tmp.path());
  const auto path = file.empty() ? copy : copy / file;
  EXPECT_EQ(open_document(f.ws, path.string()), 1);
  return path;
}

double ppm_of(const DataSet& d, std::size_t k)
{
  return (d.F2LeftHz - static_cast<double>(k) * d.F2HzPerPoint) / d.F2Data.SF;
}

std::size_t largest(const Buffer<std::int32_t>& y)
{
  std::size_t best = 0;
  for (std::size_t k = 1; k < y.size(); ++k)
    if (std::llabs(y[k]) > std::llabs(y[best])) best = k;
  return best;
}

// The tallest point within ±width ppm of ppm.
std::int32_t tallest_near(const DataSet& d, double ppm, double width)
{
  std::int32_t best = 0;
  for (std::size_t k = 0; k < d.SpecRe.size(); ++k)
    if (std::fabs(ppm_of(d, k) - ppm) <= width) best = std::max(best, d.SpecRe[k]);
  return best;
}

// Ethyl indanone in CDCl3: the procpar reference puts 0 ppm at reffrq, so the ethyl triplet lies
// at 1.02 ppm, the aromatic doublet at 7.76 and the CHCl3 line at 7.27 ppm; spectra that came out
// mirrored would put the triplet near 11 ppm.
TEST(VarianRealData, EthylIndanoneLinesLieWhereTheReferenceSays)
{
  test::WorkspaceFixture f;
  open_copy(f, "varian/ethylindanone_1d.fid", "fid", format_varian);
  const auto& d = f.ws.data;
  EXPECT_NEAR(d.F2Data.SF, 499.693188691, 1e-9) << "procpar's reffrq";
  cmd_em_ft_pk(f.ws);
  ASSERT_EQ(f.platform.status_text, "EM + FT + PK complete");
  const std::size_t top = largest(d.SpecRe);
  EXPECT_NEAR(ppm_of(d, top), 1.0216, 0.003);
  EXPECT_GT(d.SpecRe[top], 0) << "procpar's rp and lp phase the spectrum";
  const std::int32_t noise = tallest_near(d, 9.0, 0.5);
  for (double ppm : {7.76, 7.58, 7.272, 3.33, 2.83}) EXPECT_GT(tallest_near(d, ppm, 0.02), 10 * noise) << ppm;
  EXPECT_LT(tallest_near(d, 11.0, 0.1), 10 * noise) << "nothing at the mirror image of the triplet";
}

// Varian data sets keep their processed spectrum beside the fid and open in that state again.
TEST(VarianRealData, ProcessedSpectrumIsSavedAndLoadedAgain)
{
  test::WorkspaceFixture f;
  const auto path = open_copy(f, "varian/ethylindanone_1d.fid", "fid", format_varian);
  auto& d = f.ws.data;
  f.ws.live.auto_save = 1;
  cmd_em_ft_pk(f.ws);
  ASSERT_EQ(f.platform.status_text, "Processed data saved to disk");
  const std::vector<std::int32_t> re(d.SpecRe.data(), d.SpecRe.data() + d.SpecRe.size());
  const std::vector<std::int32_t> im(d.SpecIm.data(), d.SpecIm.data() + d.SpecIm.size());
  for (const char* name : {"1D_par", "1D_real", "1D_imag"}) EXPECT_TRUE(std::filesystem::exists(path.parent_path() / name));

  test::WorkspaceFixture g;
  register_readers(g.ws.loaders);
  g.ws.data.DataFormat = format_varian;
  g.ws.live.auto_load = 1;
  ASSERT_EQ(open_document(g.ws, path.string()), 1);
  const auto& e = g.ws.data;
  ASSERT_EQ(e.SpecRe.size(), re.size());
  EXPECT_TRUE(std::equal(re.begin(), re.end(), e.SpecRe.data()));
  EXPECT_TRUE(std::equal(im.begin(), im.end(), e.SpecIm.data()));
  EXPECT_NEAR(ppm_of(e, largest(e.SpecRe)), 1.0216, 0.003);
}

TEST(VarianRealData, ArrayedPhosphorusOpensEachOfItsBlocks)
{
  test::WorkspaceFixture f;
  const auto path = open_copy(f, "varian/p31_arrayed_int32.fid", "fid", format_varian);
  const std::string bytes = test::read_text(path);
  auto be32 = [&](std::size_t at) {
    std::uint32_t u = 0;
    for (int b = 0; b < 4; ++b) u = (u << 8) | static_cast<unsigned char>(bytes[at + b]);
    return static_cast<std::int32_t>(u);
  };
  const auto& d = f.ws.data;
  ASSERT_EQ(d.F2Data.TD, 31084) << "np, not a power of two";
  for (int block = 1; block <= 24; ++block) {
    SCOPED_TRACE(block);
    f.ws.data.varian_block = block;
    ASSERT_EQ(load_1d(f.ws), 1);
    ASSERT_TRUE(d.raw_fid.i32.present());
    ASSERT_EQ(d.raw_fid.size(), 31084u);
    const std::size_t start = 32 + static_cast<std::size_t>(block - 1) * (28 + 4 * 31084) + 28;
    for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{31083}})
      EXPECT_EQ(d.raw_fid.i32[i], be32(start + 4 * i));
  }
  EXPECT_TRUE(f.platform.messages().empty());
  // The last block transforms like the first; its main line stays where the first one has it.
  cmd_em_ft_pk(f.ws);
  const double last = ppm_of(d, largest(d.SpecRe));
  f.ws.data.varian_block = 1;
  ASSERT_EQ(load_1d(f.ws), 1);
  cmd_em_ft_pk(f.ws);
  EXPECT_NEAR(ppm_of(d, largest(d.SpecRe)), last, 0.02);
}

TEST(VarianRealData, IntegerFileWithoutTheDataBitReadsAsIntegers)
{
  test::WorkspaceFixture f;
  open_copy(f, "varian/proton_14mhz_int32.fid", "fid", format_varian);
  const auto& d = f.ws.data;
  ASSERT_TRUE(d.raw_fid.i32.present());
  ASSERT_EQ(d.raw_fid.size(), 4096u);
  EXPECT_EQ(d.raw_fid.i32[0], 0x000a26de);
  EXPECT_EQ(d.SpecRe[0], 0x000a26de) << "the raw FID is shown until it is transformed";
  EXPECT_EQ(d.Title, "ODNP_ENHANCEMENT_XBANDRESONATOR");
}

// The three FIDs of the Tecmag file: it opens in 1D, and every transform re-reads the FID with the
// Tecmag reader (before, the re-read stopped at " cannot read FID!").
TEST(TecmagRealData, OneDimensionalSetTransforms)
{
  test::WorkspaceFixture f;
  open_copy(f, "tecmag/h1_3fids.tnt", "", format_tecmag);
  const auto& d = f.ws.data;
  EXPECT_EQ(d.Title, "  2015/1/13 14:56:10   H1   D2O");
  ASSERT_TRUE(d.raw_fid.f32.present());
  EXPECT_EQ(d.raw_fid.size(), 2048u);
  EXPECT_DOUBLE_EQ(d.F2Data.SF, 14.946627);
  // The water line, found independently by a plain DFT of the first FID: the spectrum comes out
  // mirrored against the DFT's frequency sign, which the program turns round.
  const std::size_t n = 1024;
  double best = 0.0, best_hz = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    double re = 0.0, im = 0.0;
    for (std::size_t t = 0; t < n; ++t) {
      const double a = -2.0 * M_PI * static_cast<double>(k * t % n) / static_cast<double>(n);
      re += d.raw_fid.f32[2 * t] * std::cos(a) - d.raw_fid.f32[2 * t + 1] * std::sin(a);
      im += d.raw_fid.f32[2 * t] * std::sin(a) + d.raw_fid.f32[2 * t + 1] * std::cos(a);
    }
    if (std::hypot(re, im) > best) {
      best = std::hypot(re, im);
      const double bin = k < n / 2 ? static_cast<double>(k) : static_cast<double>(k) - static_cast<double>(n);
      best_hz = bin * 5000.0 / static_cast<double>(n);
    }
  }
  cmd_em_ft_pk(f.ws);
  EXPECT_EQ(f.platform.status_text, "EM + FT + PK complete");
  EXPECT_TRUE(f.platform.messages(Icon::error).empty());
  ASSERT_TRUE(d.SpecRe.present());
  const std::size_t top = largest(d.SpecRe);
  EXPECT_NEAR(d.F2LeftHz - static_cast<double>(top) * d.F2HzPerPoint, -best_hz, 2 * 5000.0 / n);
}

} // namespace
} // namespace vt
