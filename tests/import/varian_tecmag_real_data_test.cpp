/*
 * Checks the Varian and Tecmag readers against real data files copied into a fixture's temporary
 * folder. Each test also reads the file's raw bytes and decodes sampled points itself, big-endian
 * for the Varian fid and little-endian for the Tecmag file, so the reader's arrays are compared
 * with the bytes rather than with stored numbers. ProgramMode 1 makes a reader fill the 2D row
 * array; the Tecmag test reads the same file with the default mode first and gets a single FID.
 */
#include "import/tecmag_reader.h"
#include "import/varian_reader.h"

#include "core/workspace.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

namespace vt {
namespace {

// Builds the 32-bit word most significant byte first and reinterprets its bits as a float; the
// caller must leave at least four bytes from at onwards.
float be_float(const std::string& bytes, std::size_t at)
{
  std::uint32_t u = 0;
  for (int b = 0; b < 4; ++b) u = (u << 8) | static_cast<unsigned char>(bytes[at + b]);
  return std::bit_cast<float>(u);
}

// The gHSQCAD: 128 float blocks (64 increments, two phases each) and a 13C F1 axis that procpar
// defines through refsource1 "dfrq", sw1 and rfl1/rfp1.
TEST(VarianRealData, HsqcReadsEveryBlockAndTheCarbonAxis)
{
  test::WorkspaceFixture f;
  const auto dir = test::copy_shared_data("varian/azithromycin_ghsqcad.fid", f.tmp.path());
  auto& ws = f.ws;
  ws.data.ProgramMode = 1;
  ASSERT_EQ(read_procpar(ws, dir / "procpar"), 1);
  EXPECT_EQ(ws.data.PULPROG, "\"gHSQCAD\"");
  const long long bytes = read_varian_fid_2d(ws, dir / "fid");
  // 5388 is 28 bytes before each row's data plus 1340 four-byte floats, so the count is the
  // 32-byte file header, 127 whole blocks and the 28 bytes that open the last one.
  EXPECT_EQ(bytes, 32 + 127 * 5388 + 28);
  const auto& d = ws.data;
  ASSERT_TRUE(d.raw_2d.f32.present());
  ASSERT_EQ(d.raw_2d.rows(), 128u);
  ASSERT_EQ(d.raw_2d.cols(), 1340u);
  EXPECT_EQ(d.F1Data.TD, 128);
  const std::string file = test::read_text(dir / "fid");
  for (std::size_t r : {std::size_t{0}, std::size_t{77}, std::size_t{127}})
    for (std::size_t c : {std::size_t{0}, std::size_t{1339}})
      EXPECT_EQ(d.raw_2d.f32.row(r)[c], be_float(file, 32 + r * 5388 + 28 + 4 * c));

  EXPECT_DOUBLE_EQ(d.F1Data.SFO1, 100.4626353) << "dfrq";
  EXPECT_NEAR(d.F1Data.SF, 100.456607859, 1e-8) << "procpar's reffrq1";
  EXPECT_NEAR(d.F2Data.SF, 399.50895986, 1e-8) << "procpar's reffrq";
  EXPECT_DOUBLE_EQ(d.F1LeftHz, 12055.4550934 - 0.286135636972);
  EXPECT_DOUBLE_EQ(d.F1HzPerPoint, 12055.4550934 / 4095);
  EXPECT_NEAR(d.F1Data.SW, 120.0, 0.05) << "ppm of 13C";
  EXPECT_TRUE(f.platform.messages().empty());
}

TEST(TecmagRealData, ThreeFidsReadAsOneFidAndAsRows)
{
  test::WorkspaceFixture f;
  const auto path = test::copy_shared_data("tecmag/h1_3fids.tnt", f.tmp.path());
  auto& d = f.ws.data;
  const std::string file = test::read_text(path);
  // Same as be_float with the four bytes taken last to first.
  auto le_float = [&](std::size_t at) {
    std::uint32_t u = 0;
    for (int b = 3; b >= 0; --b) u = (u << 8) | static_cast<unsigned char>(file[at + b]);
    return std::bit_cast<float>(u);
  };

  EXPECT_EQ(read_tecmag(f.ws, path), 2048 * 4);
  ASSERT_EQ(d.raw_fid.size(), 2048u);
  EXPECT_EQ(d.raw_fid.f32[2047], le_float(1056 + 4 * 2047));
  EXPECT_EQ(d.Title, "  2015/1/13 14:56:10   H1   D2O");
  EXPECT_DOUBLE_EQ(d.F2Data.SW, 5000.0 / 14.946627);
  EXPECT_DOUBLE_EQ(d.F2LeftHz, 2500.0);

  d.ProgramMode = 1;
  EXPECT_EQ(read_tecmag(f.ws, path), 3 * 2048 * 4);
  ASSERT_EQ(d.raw_2d.rows(), 3u);
  ASSERT_EQ(d.raw_2d.cols(), 2048u);
  // Row 2 starts 2 x 2048 floats after the data offset of 1056, so the rows lie back to back in
  // the file.
  EXPECT_EQ(d.raw_2d.f32.row(2)[5], le_float(1056 + 4 * (2 * 2048 + 5)));
  EXPECT_EQ(d.F1Data.TD, 3);
  EXPECT_EQ(d.F1Data.SI, 6);
  EXPECT_TRUE(f.platform.messages().empty());
  EXPECT_NE(test::read_text(f.tmp / "errlog_tm.txt").find("npts1 = 3, actual_points[1] = 3\n"), std::string::npos);
}

} // namespace
} // namespace vt
