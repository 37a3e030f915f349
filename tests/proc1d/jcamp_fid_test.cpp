/*
 * Checks that an acquisition read from a JCAMP-DX FID processes the same as the spectrometer's own
 * folder, and that a JCAMP-DX spectrum is refused phasing and transforming. Each Opened fixture
 * registers the readers, turns off auto load and save, and sets the data format before anything is
 * opened. open_copy then copies shared data into the temporary directory and opens it. Both copies
 * go through cmd_em_ft_pk, and the size, frequency axis, zero-order phase and real points must
 * then agree exactly.
 */
#include "proc1d/commands.h"

#include "core/open_data_set.h"
#include "import/register_readers.h"
#include "jcamp/jcamp_reader.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt {
namespace {

namespace fs = std::filesystem;

// The aspirin acquisition opened either from the spectrometer's folder or from its JCAMP-DX FID.
struct Opened : test::WorkspaceFixture {
  explicit Opened(std::uint16_t format)
  {
    register_readers(ws.loaders);
    register_jcamp_readers(ws.loaders);
    ws.live.auto_load = 0;
    ws.live.auto_save = 0;
    ws.data.DataFormat = format;
  }

  // A shared directory is copied whole and `file` is the path inside the copy; a single file is
  // copied into tmp under the name `file`. Only a return of 1 from open_document counts as opened.
  bool open_copy(const std::string& relative, const std::string& file)
  {
    const auto from = test::shared_data(relative);
    fs::path path;
    if (fs::is_directory(from)) {
      path = test::copy_shared_data(relative, tmp.path()) / file;
    } else {
      path = tmp / file;
      fs::copy_file(from, path);
    }
    return open_document(ws, path.string()) == 1;
  }

  // A copy of the real display array, so that two workspaces can be compared with EXPECT_EQ.
  std::vector<std::int32_t> real() const { return {ws.data.SpecRe.data(), ws.data.SpecRe.data() + ws.data.SpecRe.size()}; }
};

TEST(JcampFid, TransformsAndPhasesLikeTheSpectrometersFid)
{
  Opened bruker(format_bruker);
  ASSERT_TRUE(bruker.open_copy("bruker/aspirin-1h", "1/fid"));
  Opened jcamp(format_jcamp);
  ASSERT_TRUE(jcamp.open_copy("jcamp/aspirin-1h.fid.dx", "aspirin-1h.fid.dx"));
  // Shown raw until transformed, as a spectrometer's FID is.
  EXPECT_TRUE(jcamp.ws.proc.fid_on_show);

  cmd_em_ft_pk(bruker.ws);
  cmd_em_ft_pk(jcamp.ws);
  EXPECT_TRUE(jcamp.platform.saw_message("points read = 8192"));
  EXPECT_TRUE(jcamp.platform.messages(Icon::error).empty());
  EXPECT_EQ(jcamp.ws.data.F2Data.SI, bruker.ws.data.F2Data.SI);
  EXPECT_DOUBLE_EQ(jcamp.ws.data.F2LeftHz, bruker.ws.data.F2LeftHz);
  EXPECT_DOUBLE_EQ(jcamp.ws.data.F2HzPerPoint, bruker.ws.data.F2HzPerPoint);
  EXPECT_FLOAT_EQ(jcamp.ws.data.F2Data.PHC0, bruker.ws.data.F2Data.PHC0);
  EXPECT_EQ(jcamp.real(), bruker.real());

  // A FID read from JCAMP-DX is phased like any other once transformed.
  EXPECT_TRUE(enter_phase_mode(jcamp.ws));
  EXPECT_TRUE(jcamp.platform.messages(Icon::error).empty());
}

TEST(JcampFid, ASpectrumFromJcampDxIsNeitherTransformedNorPhased)
{
  Opened jcamp(format_jcamp);
  ASSERT_TRUE(jcamp.open_copy("jcamp/aspirin-1h.dx", "aspirin-1h.dx"));
  // A processed spectrum is not shown as a FID, unlike the JCAMP-DX FID above.
  EXPECT_FALSE(jcamp.ws.proc.fid_on_show);
  const auto before = jcamp.real();
  EXPECT_FALSE(enter_phase_mode(jcamp.ws));
  EXPECT_TRUE(jcamp.platform.saw_message("You cannot phase JCAMP-DX processed data"));
  cmd_ft(jcamp.ws);
  EXPECT_TRUE(jcamp.platform.saw_message(" cannot read FID!"));
  // The refused transform leaves the real points exactly as they were opened.
  EXPECT_EQ(jcamp.real(), before);
}

} // namespace
} // namespace vt
