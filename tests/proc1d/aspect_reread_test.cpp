#include "proc1d/transform.h"

#include "core/open_data_set.h"
#include "import/register_readers.h"
#include "support/aspect_fixture.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

// DISNMR keeps its FID in the spectrum arrays; before a transform the file is read again and
// the arrays are packed into an interleaved int32 raw FID.
TEST(AspectReread, LoadFidPacksTheFileFidAndTransforms)
{
  const std::vector<std::int32_t> fid{1000, 0, 500, 500, 0, 250, -125, 0};
  for (const auto format : {format_disnmr, format_dismsl}) {
    test::WorkspaceFixture f;
    register_readers(f.ws.loaders);
    f.ws.live.auto_load = 0;
    f.ws.data.DataFormat = format;
    f.ws.data.AcqMode = acq_digital_filter;  // left from a Bruker data set
    const auto path = f.tmp / "sample.dis";
    test::write_bytes(path, test::aspect_sample(fid, format == format_dismsl).file(true));
    ASSERT_EQ(open_document(f.ws, path.string()), 1) << testing::PrintToString(f.platform.messages());
    auto& d = f.ws.data;
    EXPECT_EQ(d.AcqMode, acq_simultaneous);
    d.SpecRe[0] = 7;  // what is on show does not matter
    d.F2Proc.SI = 64;
    ASSERT_EQ(load_fid(f.ws, false), 1);
    ASSERT_TRUE(d.raw_fid.i32.present());
    EXPECT_EQ(std::vector<std::int32_t>(d.raw_fid.i32.data(), d.raw_fid.i32.data() + d.raw_fid.i32.size()), fid);
    EXPECT_EQ(std::vector<double>(d.FidWork.data(), d.FidWork.data() + 8),
              std::vector<double>(fid.begin(), fid.end()));
    EXPECT_EQ(d.F2Data.SI, 4) << "the re-read keeps the spectrum size";
    transform_fid(f.ws);
    finish_spectrum(f.ws);
    EXPECT_EQ(d.F2Data.SI, 64);
    EXPECT_TRUE(d.SpecRe.present());
    EXPECT_TRUE(f.platform.messages(Icon::error).empty());
  }
}

TEST(AspectReread, AFileGoneSinceTheLoadCannotBeTransformed)
{
  test::WorkspaceFixture f;
  register_readers(f.ws.loaders);
  f.ws.live.auto_load = 0;
  f.ws.data.DataFormat = format_disnmr;
  const auto path = f.tmp / "sample.dis";
  test::write_bytes(path, test::aspect_sample({1, 2, 3, 4}).file());
  ASSERT_EQ(open_document(f.ws, path.string()), 1);
  test::write_bytes(path, "overwritten");
  EXPECT_EQ(load_fid(f.ws, true), 0);
  EXPECT_EQ(f.platform.messages(Icon::error), std::vector<std::string>{" cannot read FID!"});
}

} // namespace
} // namespace vt
