/*
 * Tests opening Bruker 1D and 2D experiments, in two ways: open_document with a given path, and
 * open_data_set through the chooser, whose answers are queued in platform.files. It also tests
 * set_data_format, the explicit 1D/2D mode commands and varian_dimensions. OpenFixture installs
 * the real readers and turns Auto Load off, so the raw FID lands in SpecRe. Its make_1d and
 * make_2d write acqus, procs or proc files, titles and the fid or ser into one experiment folder.
 * Each case uses a fresh fixture. Results are read from workspace fields and from the platform's
 * recorded messages, calls, titles and recent files.
 */
#include "core/open_data_set.h"
#include "core/spectrum_ops.h"
#include "import/register_readers.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace vt {
namespace {

using test::int32_le;
using test::write_bytes;

// Values are (i+1)*scale with alternating sign, starting positive: ramp(4, 10) gives 10, -20, 30,
// -40.
std::vector<std::int32_t> ramp(int n, int scale)
{
  std::vector<std::int32_t> v(n);
  for (int i = 0; i < n; ++i) v[i] = (i + 1) * scale * (i % 2 ? -1 : 1);
  return v;
}

// A workspace with the real readers installed and Auto Load off, so the raw FID is what shows.
struct OpenFixture : test::WorkspaceFixture {
  OpenFixture()
  {
    register_readers(ws.loaders);
    ws.live.auto_load = 0;
  }

  // make_1d and make_2d both write into this one folder, so a second call in the same fixture
  // overwrites acqus and adds its own data file beside the first.
  std::filesystem::path experiment() const { return tmp / "exp/1"; }

  // A Bruker 1D experiment: acqus, fid of TD values and the given procs files under pdata/n.
  std::string make_1d(const std::string& acqus_extra, const std::vector<std::pair<int, std::string>>& procs, int td = 16)
  {
    const auto dir = experiment();
    // acqus_extra goes after the defaults and before ##END=, so a repeated label follows the
    // default. ReferenceCheckAllowsTenPercent expects its later SFO1 of 400.0 to be the value
    // used.
    write_bytes(dir / "acqus", "##TITLE= Parameter file\n##$TD= " + std::to_string(td) +
                                   "\n##$SW= 10.0\n##$SFO1= 400.1\n##$BYTORDA= 0\n##$AQ_mod= 1\n##$DECIM= 1\n" + acqus_extra +
                                   "##END=\n");
    for (const auto& [n, text] : procs) {
      write_bytes(dir / "pdata" / std::to_string(n) / "procs", text);
      // The title has trailing blanks and a second line. Load1D expects only the first line,
      // without the blanks.
      write_bytes(dir / "pdata" / std::to_string(n) / "title", "Title of pdata " + std::to_string(n) + "   \nsecond line\n");
    }
    // The fid holds ramp(td, 10) as little-endian int32, to match BYTORDA 0.
    write_bytes(dir / "fid", int32_le(ramp(td, 10)));
    return (dir / "fid").string();
  }

  // A Bruker 2D experiment: acqus, acqu2s and a ser file of rows x td values without padding needs.
  std::string make_2d(bool with_proc, int rows = 4, int td = 256)
  {
    const auto dir = experiment();
    // acqus gives the F2 size (TD values per row) and acqu2s gives the row count as its TD, with
    // its own SW of 8 ppm.
    write_bytes(dir / "acqus", "##$TD= " + std::to_string(td) + "\n##$SW= 10.0\n##$SFO1= 400.1\n##$AQ_mod= 3\n##$DECIM= 1\n");
    write_bytes(dir / "acqu2s", "##$TD= " + std::to_string(rows) + "\n##$SW= 8.0\n##$SFO1= 400.1\n##$MC2= 3\n");
    if (with_proc) {
      // proc sets F2 SI 128 and proc2 sets F1 SI 64. The 2D tests derive SpecRe's size and F1's Hz
      // per point from them.
      write_bytes(dir / "pdata/1/proc", "##$SF= 400.1\n##$SI= 128\n##$OFFSET= 5.0\n");
      write_bytes(dir / "pdata/1/proc2", "##$SF= 400.1\n##$SI= 64\n##$OFFSET= 4.0\n");
      write_bytes(dir / "pdata/1/title", "A COSY\n");
    }
    std::vector<std::int32_t> all;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < td; ++c) all.push_back(r * 1000 + c);
    write_bytes(dir / "ser", int32_le(all));
    return (dir / "ser").string();
  }
};

TEST(Load1D, ReadsParametersTitleAndShowsTheRawFid)
{
  OpenFixture f;
  // SF 400.0 differs from SFO1 400.1 by 0.025 %, well inside the reference check, so F2LeftHz
  // gains the offset.
  const auto path = f.make_1d("", {{1, "##$SF= 400.0\n##$SI= 8\n##$OFFSET= 9.0\n"}});
  ASSERT_EQ(open_document(f.ws, path), 1) << testing::PrintToString(f.platform.messages());
  const auto& d = f.ws.data;
  EXPECT_TRUE(f.platform.messages().empty()) << testing::PrintToString(f.platform.messages());
  EXPECT_EQ(d.Title, "Title of pdata 1");
  EXPECT_EQ(d.DataFileName, "fid");
  EXPECT_EQ(d.DataDir, f.experiment().string() + "/");
  EXPECT_EQ(f.platform.document_title, d.DataDir);
  EXPECT_EQ(f.platform.recent_files, std::vector<std::string>{path});
  EXPECT_EQ(d.F2Data.SI, 8);
  // Hz per point is SW in ppm times SFO1 over SI-1: 10 * 400.1 / 7, about 571.57.
  EXPECT_DOUBLE_EQ(d.F2HzPerPoint, 10.0 * 400.1 / 7);
  // The left edge is half the sweep in Hz (2000.5) plus (SFO1 - SF) * 1e6 (about 100000), about
  // 102000.5 Hz.
  EXPECT_DOUBLE_EQ(d.F2LeftHz, 10.0 * 400.1 / 2 + (400.1 - 400.0) * 1e6);
  EXPECT_DOUBLE_EQ(f.ws.display.PlotLeftHz, d.F2LeftHz);
  // The plot width uses SF, not SFO1: 10 * 400.0 = 4000 Hz.
  EXPECT_DOUBLE_EQ(f.ws.display.PlotRightHz, d.F2LeftHz - 10.0 * 400.0);
  ASSERT_TRUE(d.SpecRe.present());
  const std::vector<std::int32_t> shown(d.SpecRe.data(), d.SpecRe.data() + d.SpecRe.size());
  // SI 8 is below TD 16, so only the first 8 raw values are shown.
  EXPECT_EQ(shown, ramp(8, 10)) << "the first min(SI, TD) raw values";
  // 80 is the largest magnitude among the eight values shown (the last is -80), not the largest
  // signed value, which is 70.
  EXPECT_EQ(d.spectrum_max, 80.0);
  EXPECT_EQ(d.AcqMode, acq_simultaneous);
  EXPECT_EQ(f.ws.trans_file, "TRANS01");
}

TEST(Load1D, ProcessingParameterFallbacks)
{
  {
    // OFFSET 5 is half of the 10 ppm SW. SI falls back to TD 16 and SF to SFO1, hence the divisor
    // 15 and no reference shift in F2LeftHz.
    OpenFixture f;  // no procs anywhere: defaults from the acquisition
    ASSERT_EQ(open_document(f.ws, f.make_1d("", {})), 1);
    const auto& d = f.ws.data;
    for (const auto* r : {&d.F2Data, &d.F2Proc}) {
      EXPECT_FLOAT_EQ(r->OFFSET, 5.0f);
      EXPECT_EQ(r->SI, 16);
      EXPECT_DOUBLE_EQ(r->SF, 400.1);
    }
    EXPECT_DOUBLE_EQ(d.F2HzPerPoint, 10.0 * 400.1 / 15);
    EXPECT_DOUBLE_EQ(d.F2LeftHz, 10.0 * 400.1 / 2);
    EXPECT_EQ(d.Title, "");
    EXPECT_TRUE(f.platform.messages().empty());
  }
  {
    OpenFixture f;  // procs only under pdata/2 and pdata/3: the first one found wins
    ASSERT_EQ(open_document(f.ws, f.make_1d("", {{2, "##$SF= 400.1\n##$SI= 4\n"}, {3, "##$SF= 400.1\n##$SI= 2\n"}})), 1);
    // pdata/2 is found first, so its SI 4 and its title are used.
    EXPECT_EQ(f.ws.data.F2Data.SI, 4);
    EXPECT_EQ(f.ws.data.Title, "Title of pdata 2");
  }
}

TEST(Load1D, ReferenceCheckAllowsTenPercent)
{
  // Ten percent of 400 is 40, so 360 and 440 are accepted as limits inclusive. 359.9, 440.1 and 0
  // are replaced by SFO1 and reported.
  struct Case {
    double sf;
    bool replaced;
  } cases[] = {{400.0, false}, {360.0, false}, {440.0, false}, {359.9, true}, {440.1, true}, {0.0, true}};
  for (const auto& c : cases) {
    OpenFixture f;
    // SFO1 400 so that 10 % is exactly representable.
    const auto path = f.make_1d("##$SFO1= 400.0\n", {{1, "##$SF= " + std::to_string(c.sf) + "\n##$SI= 8\n"}});
    ASSERT_EQ(open_document(f.ws, path), 1);
    const auto& d = f.ws.data;
    if (c.replaced) {
      EXPECT_EQ(f.platform.messages(), std::vector<std::string>{"Reference frequency out of range!\n Manual referencing required"});
      EXPECT_DOUBLE_EQ(d.F2Data.SF, 400.0);
      EXPECT_DOUBLE_EQ(d.F2Proc.SF, 400.0);
      // Once SF equals SFO1, the left edge is just half the sweep: 10 * 400 / 2 = 2000 Hz.
      EXPECT_DOUBLE_EQ(d.F2LeftHz, 2000.0);
    } else {
      EXPECT_TRUE(f.platform.messages().empty()) << c.sf;
      EXPECT_DOUBLE_EQ(d.F2Proc.SF, c.sf);
    }
  }
}

TEST(Load1D, MissingFilesAndTheirMessages)
{
  {
    OpenFixture f;  // no acqus: TD stays 0, so there is no FID to read either
    const auto path = f.make_1d("", {{1, "##$SI= 8\n"}});
    // acqus is removed after make_1d wrote it, so the fid is present but cannot be sized.
    std::filesystem::remove(f.experiment() / "acqus");
    EXPECT_EQ(open_document(f.ws, path), 0);
    EXPECT_EQ(f.platform.messages(), (std::vector<std::string>{"Cannot read 'acqus'", "Cannot read 'fid'",
                                                                "Could not load requested NMR data set"}));
    // Only the final summary carries the error icon. The two "Cannot read" notices use another
    // icon.
    EXPECT_EQ(f.platform.messages(Icon::error), std::vector<std::string>{"Could not load requested NMR data set"});
  }
  {
    OpenFixture f;
    const auto path = f.make_1d("", {});
    // The fid is removed and its path is queued for the chooser. Through open_data_set the summary
    // says "selected", not "requested".
    std::filesystem::remove(path);
    f.platform.files.push_back(path);
    EXPECT_EQ(open_data_set(f.ws), 0);
    EXPECT_EQ(f.platform.messages(), (std::vector<std::string>{"Cannot read 'fid'", "Could not load selected data set"}));
    EXPECT_FALSE(f.ws.data.SpecRe.present()) << "nothing to show";
  }
}

TEST(Load1D, AutoLoadKeepsProcessedData)
{
  OpenFixture f;
  f.ws.live.auto_load = 1;
  // This stands in for the processed-data loader that Auto Load uses. Returning 1 reports success,
  // and only element 0 is written.
  f.ws.loaders.load_processed_1d = [](Workspace& ws) {
    ws.data.SpecRe[0] = 12345;
    return 1;
  };
  ASSERT_EQ(open_document(f.ws, f.make_1d("", {{1, "##$SF= 400.1\n##$SI= 8\n"}})), 1);
  EXPECT_EQ(f.ws.data.SpecRe[0], 12345);
  EXPECT_EQ(f.ws.data.SpecRe[1], 0) << "the raw FID is not copied over processed data";
}

TEST(Opening, ClearsListsAndTheKeepFidFlag)
{
  OpenFixture f;
  // Peaks, integrals, keep_fid and the title are set before opening a missing path. The test shows
  // they are cleared even when the load fails.
  f.ws.peaks.hz[0] = 100.0;
  f.ws.peaks.count = 1;
  f.ws.integrals.entries.push_back({});
  f.ws.proc.keep_fid = true;
  f.ws.data.Title = "old";
  open_document(f.ws, (f.tmp / "missing/fid").string());
  EXPECT_EQ(f.ws.peaks.count, 0);
  EXPECT_EQ(f.ws.peaks.hz[0], 0.0);
  EXPECT_TRUE(f.ws.integrals.entries.empty());
  EXPECT_FALSE(f.ws.proc.keep_fid);
  EXPECT_EQ(f.ws.data.Title, "");
  // At least one redraw is expected even though nothing was loaded.
  EXPECT_GE(f.platform.redraws, 1);
}

TEST(Opening, ChooserTitleFollowsTheFormatAndCancelChangesNothing)
{
  // Each case gives the format, the chooser title and the file filter expected for it. JEOL and
  // Tecmag share the generic title.
  struct Case {
    std::uint16_t format;
    const char* title;
    const char* filter;
  } cases[] = {
    {format_bruker, "Select a UXNMR/XwinNMR fid file", "all files (*.*);;Bruker fid/ser (fid ser)"},
    {format_varian, "Select a Varian VNMR fid file", "all files (*.*)"},
    {format_disnmr, "Select a DISNMR format file", "all files (*.*)"},
    {format_dismsl, "Select a DISMSL format file", "all files (*.*)"},
    {format_jcamp, "Select a JCAMP DX format file", "JCAMP DX files (*.dx);;JCAMP-DX files (*.dx *.jdx *.jcamp)"},
    {format_jeol, "Select an NMR data set", "all files (*.*)"},
    {format_tecmag, "Select an NMR data set", "all files (*.*)"},
  };
  for (const auto& c : cases) {
    OpenFixture f;
    // The chooser starts in the Default Folder stored under [Preferences].
    write_bytes(f.store.path(), "[Preferences]\nDefault Folder=/data/spectra\n");
    f.ws.data.DataFormat = c.format;
    f.ws.data.Title = "kept";
    f.ws.proc.keep_fid = true;
    // Nothing is queued, so the chooser yields no file. The test expects this to act as Cancel:
    // the title and keep_fid survive and no message is shown.
    EXPECT_EQ(open_data_set(f.ws), 0);
    ASSERT_EQ(f.platform.file_choices.size(), 1u);
    EXPECT_EQ(f.platform.file_choices[0].title, c.title);
    EXPECT_EQ(f.platform.file_choices[0].filter, c.filter);
    EXPECT_EQ(f.platform.file_choices[0].start_folder, "/data/spectra");
    EXPECT_EQ(f.ws.data.Title, "kept");
    EXPECT_TRUE(f.ws.proc.keep_fid);
    EXPECT_TRUE(f.platform.messages().empty());
  }
}

TEST(Opening, ExperimentFolderOpensItsFidElseItsSer)
{
  struct Case {
    const char* name;
    bool two_d;
    const char* suffix;  // appended to the folder as given
    bool from_chooser;
  } cases[] = {
    {"1D folder, File Open", false, "", true},
    {"1D folder with a trailing slash", false, "/", false},
    {"2D folder", true, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenFixture f;
    const std::string file = c.two_d ? f.make_2d(true) : f.make_1d("", {{1, "##$SF= 400.1\n##$SI= 8\n"}});
    // A folder is given rather than a file. DataPath, ProgramMode and the recent-files entry are
    // expected to name the fid or ser file found inside it.
    const std::string folder = f.experiment().string() + c.suffix;
    int loaded = 0;
    if (c.from_chooser) {
      f.platform.files.push_back(folder);
      loaded = open_data_set(f.ws);
    } else {
      loaded = open_document(f.ws, folder);
    }
    EXPECT_EQ(loaded, 1) << testing::PrintToString(f.platform.messages());
    EXPECT_EQ(f.ws.data.DataPath, file);
    EXPECT_EQ(f.ws.data.DataDir, f.experiment().string() + "/");
    // A ser file switches to 2D mode and a fid keeps 1D mode.
    EXPECT_EQ(f.ws.data.ProgramMode, c.two_d ? 1 : 0);
    EXPECT_TRUE(f.ws.data.SpecRe.present());
    EXPECT_EQ(f.platform.recent_files, std::vector<std::string>{file});
  }
}

TEST(Opening, FolderWithoutDataIsRefusedAndChangesNothing)
{
  OpenFixture f;
  const auto path = f.make_1d("", {{1, "##$SF= 400.1\n##$SI= 8\n"}});
  ASSERT_EQ(open_document(f.ws, path), 1);
  // The calls and recent files of the first load are cleared, so that only what the refused open
  // does is checked.
  f.platform.calls.clear();
  f.platform.recent_files.clear();
  const auto empty = f.tmp / "exp/2";
  // exp/2 holds just an empty pdata folder, with neither data file.
  std::filesystem::create_directories(empty / "pdata");
  f.platform.files.push_back(empty.string());
  EXPECT_EQ(open_data_set(f.ws), 0);
  EXPECT_EQ(f.platform.messages(Icon::error),
            std::vector<std::string>{"'" + empty.string() + "' holds neither a 'fid' nor a 'ser' file"});
  EXPECT_EQ(f.platform.messages().size(), 1u);
  // The refusal comes before anything is cleared, so the open data set and its spectrum remain.
  EXPECT_EQ(f.ws.data.DataPath, path) << "the open data set stays";
  EXPECT_TRUE(f.ws.data.SpecRe.present());
  EXPECT_TRUE(f.platform.recent_files.empty());
}

TEST(Opening, FileOpenAddsToTheRecentFiles)
{
  OpenFixture f;
  const auto path = f.make_1d("", {{1, "##$SF= 400.1\n##$SI= 8\n"}});
  // nullopt stands for Cancel in the chooser queue, and a cancelled open adds no recent file.
  f.platform.files.push_back(std::nullopt);  // Cancel
  EXPECT_EQ(open_data_set(f.ws), 0);
  EXPECT_TRUE(f.platform.recent_files.empty());
  f.platform.files.push_back(path);
  EXPECT_EQ(open_data_set(f.ws), 1);
  EXPECT_EQ(f.platform.recent_files, std::vector<std::string>{path});
}

TEST(Opening, ReadersNotInThisBuildFailTheLoad)
{
  // With JCAMP-DX selected, a Bruker fid gives only the generic failure, yet the document title
  // already shows the file name.
  for (std::uint16_t format : {format_jcamp}) {
    OpenFixture f;
    f.ws.data.DataFormat = format;
    const auto path = f.make_1d("", {});
    f.platform.files.push_back(path);
    EXPECT_EQ(open_data_set(f.ws), 0);
    EXPECT_EQ(f.platform.messages(), std::vector<std::string>{"Could not load selected data set"}) << format;
    EXPECT_EQ(f.platform.document_title, "fid");
  }
}

// A Bruker fid opened as Varian or Tecmag data: the reader says what is wrong and the load fails.
TEST(Opening, VarianAndTecmagReadersRefuseABrukerFid)
{
  for (std::uint16_t format : {format_varian, format_tecmag}) {
    OpenFixture f;
    f.ws.data.DataFormat = format;
    const auto path = f.make_1d("", {});
    f.platform.files.push_back(path);
    EXPECT_EQ(open_data_set(f.ws), 0);
    const auto messages = f.platform.messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages.back(), "Could not load selected data set");
    // The Varian reader first looks for procpar beside the fid. The Tecmag reader checks the file
    // length against its header.
    EXPECT_EQ(messages.front(), format == format_varian ? "Cannot read 'procpar'"
                                                        : "The Tecmag file " + path + " is shorter than its header");
    EXPECT_FALSE(f.ws.data.raw_fid.present());
    // For Varian the document title is the data folder; for the others it is the file name.
    EXPECT_EQ(f.platform.document_title, format == format_varian ? f.ws.data.DataDir : "fid");
  }
}

// A Bruker fid is not data of the other readers: each says why in its own words.
TEST(Opening, OtherReadersRefuseABrukerFidWithTheirMessages)
{
  const struct {
    std::uint16_t format;
    std::vector<std::string> messages;
  } cases[] = {
    {format_disnmr, {"This does not appear to be DISNMR/DISMSL data!", "Could not load selected data set"}},
    {format_dismsl, {"This does not appear to be DISNMR/DISMSL data!", "Could not load selected data set"}},
    {format_jeol,
     {"Cannot read parameter (*.hdr) file", "Cannot read data (*.bin) file", "Could not load selected data set"}},
  };
  for (const auto& c : cases) {
    OpenFixture f;
    f.ws.data.DataFormat = c.format;
    f.platform.files.push_back(f.make_1d("", {}));
    EXPECT_EQ(open_data_set(f.ws), 0);
    // The lists are compared whole, so both the order and the absence of further messages matter.
    EXPECT_EQ(f.platform.messages(), c.messages) << c.format;
    EXPECT_FALSE(f.ws.data.SpecRe.present()) << c.format;
  }
}

TEST(ModeSwitch, SerOpensIn2DWithoutAsking)
{
  OpenFixture f;
  const auto path = f.make_2d(true);
  f.platform.files.push_back(path);
  ASSERT_EQ(open_data_set(f.ws), 1) << testing::PrintToString(f.platform.messages());
  const auto& d = f.ws.data;
  EXPECT_EQ(d.ProgramMode, 1);
  EXPECT_TRUE(f.platform.messages().empty()) << testing::PrintToString(f.platform.messages());
  // The first platform call is the chooser, so no question was asked before the 2D switch.
  EXPECT_EQ(f.platform.calls.front().kind, "choose_file");
  EXPECT_EQ(d.Title, "A COSY");
  // Rows come from acqu2s TD (4) and columns from acqus TD (256).
  EXPECT_EQ(d.raw_2d.rows(), 4u);
  EXPECT_EQ(d.raw_2d.cols(), 256u);
  EXPECT_EQ(d.F1Data.MC2, 3);
  // F1 Hz per point is 8 ppm times 400.1 over proc2's SI less one (63).
  EXPECT_DOUBLE_EQ(d.F1HzPerPoint, 8.0 * 400.1 / 63);
  EXPECT_DOUBLE_EQ(f.ws.display.PlotF1LeftHz, d.F1LeftHz);
  EXPECT_DOUBLE_EQ(f.ws.display.PlotF1RightHz, d.F1LeftHz - 8.0 * 400.1);
  // SpecRe is sized by F2's SI of 128 from proc, not by TD 256.
  EXPECT_EQ(d.SpecRe.size(), 128u);
  EXPECT_EQ(d.SpecRe[5], 5) << "raw row 0 shown as the spectrum";
  EXPECT_EQ(f.ws.proc.f1_lp_predicted, 4);
  EXPECT_EQ(f.ws.proc.f1_lp_input, 2);
}

TEST(ModeSwitch, FidIn2DModeReturnsTo1DWithTheNotice)
{
  for (bool from_chooser : {false, true}) {
    OpenFixture f;
    // The 2D load comes first. make_1d then adds a fid to the same folder, so the ser is still
    // there when the fid is opened.
    ASSERT_EQ(open_document(f.ws, f.make_2d(true)), 1);
    const auto path = f.make_1d("", {{1, "##$SF= 400.1\n##$SI= 8\n"}});
    f.platform.calls.clear();
    int loaded = 0;
    if (from_chooser) {
      f.platform.files.push_back(path);
      loaded = open_data_set(f.ws);
    } else {
      loaded = open_document(f.ws, path);
    }
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(f.ws.data.ProgramMode, 0);
    EXPECT_FALSE(f.ws.data.raw_2d.present());
    // The notice is the one that set_1d_mode gives, sent with the information icon.
    EXPECT_EQ(f.platform.messages(Icon::information), std::vector<std::string>{"Data format changed to 1D,\nall 2D data space freed"});
    EXPECT_EQ(f.ws.data.Title, "Title of pdata 1");
  }
}

TEST(Load2D, DefaultsWhenNoProcessingFilesExist)
{
  OpenFixture f;
  ASSERT_EQ(open_document(f.ws, f.make_2d(false)), 1);
  const auto& d = f.ws.data;
  // Both defaults are reported, F2 before F1.
  EXPECT_EQ(f.platform.messages(), (std::vector<std::string>{"creating default F2 processing parameters",
                                                              "creating default F1 processing parameters"}));
  // Without proc files, F2 SI is acqus TD (256) and F1 SI is the row count (4). F1 OFFSET is half
  // of the 8 ppm SW, and Hz per point divides by SI-1 = 3.
  EXPECT_EQ(d.F2Data.SI, 256);
  EXPECT_EQ(d.F1Proc.SI, 4);
  EXPECT_FLOAT_EQ(d.F1Data.OFFSET, 4.0f);
  EXPECT_DOUBLE_EQ(d.F1Proc.SF, 400.1);
  EXPECT_DOUBLE_EQ(d.F1HzPerPoint, 8.0 * 400.1 / 3);
}

TEST(Load2D, MissingSerIsAnError)
{
  OpenFixture f;
  const auto path = f.make_2d(true);
  std::filesystem::remove(path);
  EXPECT_EQ(open_document(f.ws, path), 0);
  EXPECT_EQ(f.platform.messages(Icon::error),
            (std::vector<std::string>{"Cannot read 'ser'", "Could not load requested 2D NMR data set"}));
}

TEST(DataFormat, SwitchingAndRefusals)
{
  {
    OpenFixture f;
    // Phases, the title and SpecRe allocated from SI 4 are set up, so that the format switch can
    // be seen to clear them.
    f.ws.data.F2Data.PHC0 = 30.0f;
    f.ws.data.F2Proc.PHC1 = -12.0f;
    f.ws.data.Title = "old";
    f.ws.data.F2Data.SI = 4;
    alloc_spectrum_arrays(f.ws);
    set_data_format(f.ws, format_varian);
    EXPECT_EQ(f.ws.data.DataFormat, format_varian);
    EXPECT_EQ(f.platform.status_pane_text, "VARIAN");
    EXPECT_EQ(f.platform.messages(Icon::information), std::vector<std::string>{"data format changed to VARIAN"});
    EXPECT_EQ(f.ws.data.F2Data.PHC0, 0.0f);
    EXPECT_EQ(f.ws.data.F2Proc.PHC1, 0.0f);
    EXPECT_EQ(f.ws.data.Title, "");
    EXPECT_FALSE(f.ws.data.SpecRe.present());

    f.platform.calls.clear();
    // Selecting the current format again records no platform call at all.
    set_data_format(f.ws, format_varian);
    EXPECT_TRUE(f.platform.calls.empty()) << "the format already selected: nothing happens";
  }
  // In 2D mode each of these formats is refused with its own message, and the format stays at the
  // Bruker default.
  struct Refusal {
    int code;
    const char* text;
  } refusals[] = {{format_disnmr, "Data type DISNMR not available in 2D mode"},
                  {format_dismsl, "Data type DISMSL not available in 2D mode"},
                  {format_jeol, "Data type JEOL not available in 2D mode"},
                  {format_jcamp, "Data type JCAMP DX not available in 2D mode"},
                  {format_jeol_delta, "Data type JEOL Delta not available in 2D mode"}};
  for (const auto& r : refusals) {
    OpenFixture f;
    f.ws.data.ProgramMode = 1;
    set_data_format(f.ws, r.code);
    EXPECT_EQ(f.ws.data.DataFormat, format_bruker);
    EXPECT_EQ(f.platform.messages(), std::vector<std::string>{r.text});
  }
  {
    OpenFixture f;  // Tecmag is accepted in 2D; Bruker from Tecmag drops the 2D spectra
    f.ws.data.ProgramMode = 1;
    set_data_format(f.ws, format_tecmag);
    EXPECT_EQ(f.ws.data.DataFormat, format_tecmag);
    EXPECT_EQ(f.platform.status_pane_text, "TECMAG");
    // A 2x2 RR array and Display2D are set up, so that the change to Bruker can be seen to free
    // the 2D spectra.
    alloc_2d(f.ws, 2, 2);
    f.ws.data.Display2D = 1;
    set_data_format(f.ws, format_bruker);
    EXPECT_FALSE(f.ws.data.RR.present());
    EXPECT_EQ(f.ws.data.Display2D, 0);
    EXPECT_EQ(f.platform.status_pane_text, "UXNMR");
  }
}

TEST(ModeSwitch, ExplicitCommands)
{
  OpenFixture f;
  // Already in 1D, set_1d_mode makes no platform call.
  set_1d_mode(f.ws);
  EXPECT_TRUE(f.platform.calls.empty()) << "already 1D";
  f.ws.data.Title = "t";
  f.ws.data.F2Data.SI = 4;
  alloc_spectrum_arrays(f.ws);
  // Entering 2D drops the 1D spectrum and the title. It posts no information notice, since only
  // the later return to 1D adds one.
  set_2d_mode(f.ws);
  EXPECT_EQ(f.ws.data.ProgramMode, 1);
  EXPECT_FALSE(f.ws.data.SpecRe.present());
  EXPECT_EQ(f.ws.data.Title, "");
  alloc_2d(f.ws, 2, 2);
  f.ws.data.Display2D = 1;
  set_1d_mode(f.ws);
  EXPECT_EQ(f.ws.data.ProgramMode, 0);
  EXPECT_FALSE(f.ws.data.RR.present() || f.ws.data.II.present());
  EXPECT_EQ(f.ws.data.Display2D, 0);
  EXPECT_EQ(f.platform.messages(Icon::information), std::vector<std::string>{"Data format changed to 1D,\nall 2D data space freed"});
}

TEST(ModeSwitch, VarianAsksBeforeSwitching)
{
  // Each case gives the starting mode, the value after sw1, the answer, the question expected
  // (none when the data match the mode) and the mode that should result.
  struct Case {
    std::uint16_t mode;
    const char* sw1;
    bool yes;
    const char* question;
    std::uint16_t final_mode;
  } cases[] = {
    {1, "0", true, "This appears to be 1D data, change to 1D mode?", 0},
    {1, "0", false, "This appears to be 1D data, change to 1D mode?", 1},
    {0, "2000", true, "This appears to be 2D data, change to 2D mode?", 1},
    {0, "2000", false, "This appears to be 2D data, change to 2D mode?", 0},
    {0, "0", true, nullptr, 0},
  };
  for (const auto& c : cases) {
    OpenFixture f;
    f.ws.data.DataFormat = format_varian;
    f.ws.data.ProgramMode = c.mode;
    // Only procpar is written. The question depends on it alone, and the test checks only the
    // questions and the mode, not whether the load succeeds.
    write_bytes(f.experiment() / "procpar", std::string("sw1 1 1 1e4\n1 ") + c.sw1 + "\n");
    f.platform.answers.push_back(c.yes);
    open_document(f.ws, (f.experiment() / "fid").string());
    std::vector<std::string> questions;
    for (const auto& call : f.platform.calls)
      if (call.kind == "ask_yes_no") questions.push_back(call.text);
    EXPECT_EQ(questions, c.question ? std::vector<std::string>{c.question} : std::vector<std::string>{});
    EXPECT_EQ(f.ws.data.ProgramMode, c.final_mode);
  }
}

TEST(VarianDimensions, Sw1DecidesOnTheFollowingLine)
{
  // One folder is reused, and procpar is overwritten for each case.
  test::TempDir tmp;
  struct Case {
    const char* procpar;
    int dims;
  } cases[] = {
    {"sw 1 1 1e4 0 0 2 1 0 1 64\n1 6000\nsw1 1 1 1e4 0 0 2 1 0 1 64\n1 2500.5\n", 2},
    {"sw1 1 1 1e4 0 0 2 1 0 1 64\n1 0\n", 1},
    {"sw 1 1\n1 6000\n", 1},
    {"sw1 1 1\n", 1},
    {"", 1},
  };
  for (const auto& c : cases) {
    write_bytes(tmp / "procpar", c.procpar);
    EXPECT_EQ(varian_dimensions(tmp / "procpar"), c.dims) << c.procpar;
  }
  // A procpar that cannot be read gives -1, not 1.
  EXPECT_EQ(varian_dimensions(tmp / "absent"), -1);
}

} // namespace
} // namespace vt
