/*
 * Checks that the JCAMP-DX save commands and the 2D panel's trace reads are wired into the Router.
 * An 8-point spectrum is built in a temporary data folder and saved through the router, and the
 * saved file is then read back as both the F1 and the F2 reference trace. The fixture registers
 * the general and the JCAMP readers on the workspace's loaders before any command runs. It also
 * clears auto load and auto save, so only the explicit commands touch files.
 */
#include "shell/router.h"

#include "core/spectrum_ops.h"
#include "import/register_readers.h"
#include "jcamp/jcamp_reader.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vt {
namespace {

// The JCAMP-DX commands as the menus and the 2D panel reach them.
struct JcampRouterFixture : test::WorkspaceFixture {
  // Declared after the base class, so the workspace it routes to already exists.
  Router router{ws};

  JcampRouterFixture()
  {
    register_readers(ws.loaders);
    register_jcamp_readers(ws.loaders);
    ws.live.auto_load = 0;
    ws.live.auto_save = 0;
  }
};

TEST(JcampWiring, FileMenuCommandsWriteAndThePanelReadsTheTraces)
{
  JcampRouterFixture f;
  auto& d = f.ws.data;
  // Appending an empty path leaves a trailing separator, so file names can be added to DataDir
  // directly; the save below lands in the temporary folder itself.
  d.DataDir = (f.tmp.path() / "").string();
  d.F2Data.SI = d.F2Proc.SI = 8;
  d.F2Data.SF = d.F2Proc.SF = d.F2Data.SFO1;
  // SW times SFO1 gives the width in Hz; dividing by 7, the gaps between 8 points, places the
  // first and last points exactly that width apart.
  d.F2HzPerPoint = d.F2Data.SW * d.F2Data.SFO1 / 7.0;
  alloc_spectrum_arrays(f.ws);
  // Points run from -3000 at index 0 up to 4000 at index 7.
  for (int i = 0; i < 8; ++i) d.SpecRe[static_cast<std::size_t>(i)] = (i - 3) * 1000;
  update_scale(f.ws);

  for (const Action a : {Action::save_jdx, Action::save_jdx_as, Action::save_jdx_full, Action::save_jdx_columns,
                         Action::save_jdx_rows, Action::read_f1_trace, Action::read_f2_trace})
    EXPECT_TRUE(f.router.wired(a)) << action_name(a);
  EXPECT_EQ(action_name(Action::save_jdx_full), "Save As (JDX, full resolution)");

  EXPECT_EQ(f.router.run(Action::save_jdx), RunStatus::done);
  const auto saved = f.tmp / "spectrum.dx";  // Bruker data: the folder's spectrum.dx
  ASSERT_TRUE(std::filesystem::exists(saved));

  // "Read" of the F1 trace (code 22) and of the F2 trace (code 25) on the 2D panel.
  f.platform.files = {saved.string(), saved.string()};
  // The two queued paths answer the file choosers these two requests open, in the order sent.
  f.router.send(Message::VUZU_PROCESS2DMSG, 22);
  f.router.send(Message::VUZU_PROCESS2DMSG, 25);
  ASSERT_EQ(f.platform.file_choices.size(), 2u);
  EXPECT_EQ(f.platform.file_choices[0].title, "Select a JCAMP DX format file for F1 trace");
  EXPECT_EQ(f.platform.file_choices[1].title, "Select a JCAMP DX format file for F2 trace");
  // Both traces must come back with all 8 points and the same left edge as the spectrum they were
  // saved from.
  for (const auto* ref : {&f.ws.traces.ref_f1, &f.ws.traces.ref_f2}) {
    EXPECT_EQ(ref->count, 8);
    EXPECT_EQ(ref->points[7], 32760);
    EXPECT_NEAR(ref->left_hz, d.F2LeftHz, 1e-6);
  }
}

} // namespace
} // namespace vt
