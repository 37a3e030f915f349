/*
 * Tests recognise_data_file, which picks a data set's format from a file's name, its contents or
 * the files beside it, and open_document, which uses that choice to load one data set. Test files
 * are written into the fixture's temporary folder; Varian fid bytes come from varian_fid, a
 * big-endian file header followed by zero-filled blocks. OpenByFile installs the real readers,
 * turns Auto Load off and stores Bruker as the "Data Format" setting. The tests then check that a
 * recognised file changes the format only for the data set being opened, and that forced formats,
 * 2D-mode refusals and the Varian mode question still apply.
 */
#include "core/format_detect.h"

#include "core/open_data_set.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "import/register_readers.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <bit>

namespace vt {
namespace {

using test::write_bytes;

// Packs v as four bytes, most significant first; each cast keeps the low 8 bits of the shifted
// value, so 0x00000102 gives "\0\0\x01\x02".
std::string be32(std::uint32_t v)
{
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A Varian fid file: the 32-byte file header (blocks, traces, np, ebytes, tbytes, bbytes,
// vers_id/status, nbheaders) and the blocks it announces, each with its 28-byte block header.
std::string varian_fid(std::uint32_t blocks, std::uint32_t np, std::uint32_t ebytes = 4)
{
  // Each trace holds np * ebytes bytes, and each block adds its 28-byte header: np 8 and ebytes 4
  // give tbytes 32 and bbytes 60.
  const std::uint32_t tbytes = np * ebytes, bbytes = tbytes + 28;
  std::string s = be32(blocks) + be32(1) + be32(np) + be32(ebytes) + be32(tbytes) + be32(bbytes) + be32(0x00000045) +
                  be32(1);
  // The body is blocks * bbytes zero bytes. blocks is widened to size_t first, so the product is
  // computed in size_t.
  s += std::string(static_cast<std::size_t>(blocks) * bbytes, '\0');
  return s;
}

struct DetectFixture : test::WorkspaceFixture {
  std::string file(const std::string& name, const std::string& bytes)
  {
    // Returns the full path, so each case can compare it with the path recognise_data_file
    // reports.
    write_bytes(tmp / name, bytes);
    return (tmp / name).string();
  }
};

TEST(RecogniseDataFile, ByNameAndContent)
{
  DetectFixture f;
  // The .bin and .hdr share the stem "run", so each file finds its partner. The .hdr case expects
  // this .bin path as the file to read.
  const std::string jeol_bin = f.file("pair/run.bin", std::string(16, '\0'));
  f.file("pair/run.hdr", "x_curr_points = 1\n");
  const struct {
    const char* name;
    std::string path;
    std::optional<int> format;
    std::string read_path;  // empty: the path itself
  } cases[] = {
    {".jdf name", f.file("a/Rutin.JDF", "anything"), format_jeol_delta, ""},
    {"Delta content", f.file("a/noext", "JEOL.NMR\x01\x01"), format_jeol_delta, ""},
    {".tnt name", f.file("a/h1.tnt", "x"), format_tecmag, ""},
    {"Tecmag content", f.file("a/data", "TNT1.005"), format_tecmag, ""},
    {"JCAMP-DX by its labels, any name", f.file("a/spec.txt", "\r\n##TITLE= x\r\n##jcamp-dx= 5.01\r\n##DATA CLASS= XYDATA\r\n"),
     format_jcamp, ""},
    {"JCAMP-DX without a data label, by its .jdx name", f.file("a/s.JDX", "##TITLE= x\n##JCAMPDX= 5\n"), format_jcamp, ""},
    {"a Bruker parameter file is JCAMP-DX without data", f.file("b/acqus", "##TITLE= Parameter file\n##JCAMPDX= 5.0\n##DATATYPE= Parameter Values\n##$TD= 8\n"),
     std::nullopt, ""},
    {"labels but no JCAMP-DX version", f.file("a/n.dx", "##TITLE= x\n##XYDATA= (X++(Y..Y))\n"), std::nullopt, ""},
    {"a label inside a line does not count", f.file("a/t.txt", "##TITLE= x ##JCAMPDX= 5 ##XYDATA= 1\n"), std::nullopt, ""},
    {".bin with its .hdr", jeol_bin, format_jeol, ""},
    {".hdr with its .bin: the .bin is read", (f.tmp / "pair/run.hdr").string(), format_jeol, jeol_bin},
    {".bin alone", f.file("lone/run.bin", "x"), std::nullopt, ""},
    {"Varian fid in a .fid folder", f.file("s1.fid/fid", varian_fid(2, 8)), format_varian, ""},
    {"Varian fid beside procpar", [&] {
       // Only the procpar sibling marks this fid as Varian, because the folder has no .fid suffix.
       // ebytes 2 makes tbytes 32.
       f.file("exp2/procpar", "sw1 1 1\n");
       return f.file("exp2/fid", varian_fid(1, 16, 2));
     }(),
     format_varian, ""},
    {"an acquisition stopped early", f.file("s3.fid/fid", varian_fid(3, 8).substr(0, 32 + 2 * (32 + 28))),
     format_varian, ""},
    {"not even one block", f.file("s4.fid/fid", varian_fid(1, 8).substr(0, 40)), std::nullopt, ""},
    {"header sizes disagree", f.file("s5.fid/fid", [] {
       // Byte 15 is the low byte of ebytes, the fourth big-endian word. Setting it to 3 breaks
       // tbytes = np * ebytes (32 against 24).
       auto s = varian_fid(1, 8);
       s[15] = 3;  // ebytes 3
       return s;
     }()),
     std::nullopt, ""},
    {"fid without procpar or .fid folder", f.file("exp6/fid", varian_fid(1, 8)), std::nullopt, ""},
    {"Bruker fid (acqus beside)", [&] {
       // An acqus beside the fid makes it Bruker, even in a .fid folder with a well-formed Varian
       // header. No format is returned for it.
       f.file("s7.fid/acqus", "##$TD= 8\n");
       return f.file("s7.fid/fid", varian_fid(1, 8));
     }(),
     std::nullopt, ""},
    {"short garbage", f.file("s8.fid/fid", "\x01"), std::nullopt, ""},
    {"a folder", (f.tmp / "a").string(), std::nullopt, ""},
    {"missing", (f.tmp / "none.jdf").string(), std::nullopt, ""},
  };
  // Presence is asserted first so that a missing result stops the test before it is dereferenced.
  // The expected read path falls back to the case path when read_path is empty.
  for (const auto& c : cases) {
    const auto found = recognise_data_file(c.path);
    ASSERT_EQ(found.has_value(), c.format.has_value()) << c.name;
    if (!found) continue;
    EXPECT_EQ(found->format, *c.format) << c.name;
    EXPECT_EQ(found->path, c.read_path.empty() ? c.path : c.read_path) << c.name;
  }
}

// What the spectrometers really wrote: every real Varian, Tecmag, Delta and JCAMP-DX file is
// recognised, a Bruker fid and its parameter files are left to the setting.
TEST(RecogniseDataFile, RealDataSets)
{
  const struct {
    const char* path;
    std::optional<int> format;
  } cases[] = {
    {"varian/ethylindanone_1d.fid/fid", format_varian},
    {"varian/azithromycin_ghsqcad.fid/fid", format_varian},
    {"varian/p31_arrayed_int32.fid/fid", format_varian},
    {"varian/proton_14mhz_int32.fid/fid", format_varian},
    {"tecmag/h1_3fids.tnt", format_tecmag},
    {"jeol/Rutin_3080ug200uL_DMSOd6_qHNMR_400MHz_Jeol.jdf", format_jeol_delta},
    {"bruker/aspirin-1h/1/fid", std::nullopt},
    {"bruker/cyclosporin_cosy/1/ser", std::nullopt},
    {"jcamp/aspirin-1h.dx", format_jcamp},
    {"jcamp/aspirin-1h.fid.dx", format_jcamp},
    {"jcamp/Rutin_3080ug200uL_DMSOd6_qHNMR_400MHz_JDX.jdx", format_jcamp},
    {"jcamp/BRUKPAC.dx", format_jcamp},
    {"bruker/aspirin-1h/1/acqus", std::nullopt},
    {"bruker/aspirin-1h/1/pdata/1/procs", std::nullopt},
  };
  for (const auto& c : cases) {
    // Paths are relative to the shared test data folder that test::shared_data resolves.
    const auto found = recognise_data_file(test::shared_data(c.path).string());
    // An unrecognised file maps to nullopt, so a nullopt case fails if any format is found.
    EXPECT_EQ(found ? std::optional<int>(found->format) : std::nullopt, c.format) << c.path;
  }
}

// A JEOL generic pair that the reader loads: 2 complex points.
struct OpenByFile : DetectFixture {
  OpenByFile()
  {
    register_readers(ws.loaders);
    ws.live.auto_load = 0;
    // Bruker is stored as the setting so that a recognised JEOL pair differs from it. Tests then
    // see whether the setting is left alone.
    store.write({{"Data Format", std::to_string(format_bruker)}});
  }
  std::string pair()
  {
    // The header declares two points and a title, which the JEOL reader turns into Title "run".
    file("j/run.hdr", "x_curr_points = 2\nx_freq = 400\nx_sweep = 6000\ntitle = run\n");
    return file("j/run.bin", std::string(32, '\0'));
  }
};

TEST(OpenByFile, RecognisedFileSetsTheFormatForThisDataSetOnly)
{
  OpenByFile f;
  // A nonzero phase is set beforehand so that the test can see it reset by the format change for
  // this load.
  f.ws.data.F2Proc.PHC0 = 30.0f;
  ASSERT_EQ(open_document(f.ws, f.pair()), 1) << testing::PrintToString(f.platform.messages());
  EXPECT_EQ(f.ws.data.DataFormat, format_jeol);
  EXPECT_TRUE(f.platform.messages().empty()) << "no format-change notice";
  EXPECT_EQ(f.platform.status_pane_text, "JEOL");
  EXPECT_EQ(f.platform.status_text, "Reading JEOL data");
  EXPECT_EQ(f.ws.data.Title, "run");
  EXPECT_EQ(f.ws.data.F2Proc.PHC0, 0.0f) << "phases of the previous data set are dropped";
  // -1 is returned only when nothing is stored, so this also proves that the setting was present.
  EXPECT_EQ(get_setting_int(f.ws, "Data Format", -1), format_bruker) << "the setting is unchanged";

  // Opening the .hdr reads the pair as well.
  OpenByFile g;
  g.pair();
  // Opening the .hdr loads the .bin, so the data file name recorded is the .bin.
  ASSERT_EQ(open_document(g.ws, (g.tmp / "j/run.hdr").string()), 1);
  EXPECT_EQ(g.ws.data.DataFileName, "run.bin");
}

TEST(OpenByFile, ForcedFormatAndUnrecognisedFilesKeepTheSetting)
{
  OpenByFile f;
  // With the format forced, the stored Bruker setting is used despite the recognised pair. The
  // Bruker reader then fails for want of acqus.
  f.ws.data.format_forced = true;
  EXPECT_EQ(open_document(f.ws, f.pair()), 0);
  EXPECT_EQ(f.ws.data.DataFormat, format_bruker);
  EXPECT_TRUE(f.platform.saw_message("Cannot read 'acqus'"));

  OpenByFile g;
  // An unrecognised file keeps the format that was current (JEOL here, not the Bruker setting) and
  // leaves the status pane untouched.
  g.ws.data.DataFormat = format_jeol;
  EXPECT_EQ(open_document(g.ws, g.file("other/fid", "plain")), 0);
  EXPECT_EQ(g.ws.data.DataFormat, format_jeol);
  EXPECT_EQ(g.platform.status_pane_text, "");
}

TEST(OpenByFile, TwoDModeRefusalsAndTheVarianQuestionStillApply)
{
  OpenByFile f;
  // ProgramMode 1 is 2D. The JEOL pair is still recognised, but it is refused and the format stays
  // Bruker.
  f.ws.data.ProgramMode = 1;
  EXPECT_EQ(open_document(f.ws, f.pair()), 0);
  EXPECT_EQ(f.platform.messages(), std::vector<std::string>{"Data type JEOL not available in 2D mode"});
  EXPECT_EQ(f.ws.data.DataFormat, format_bruker);

  OpenByFile g;
  // A nonzero value on the line after sw1 makes the data 2D, so opening in 1D mode asks the
  // question.
  g.file("v.fid/procpar", "sw1 1 1\n1 2000\n0\n");
  // This queued answer is the reply to the yes/no question, and false means No.
  g.platform.answers.push_back(false);
  open_document(g.ws, g.file("v.fid/fid", varian_fid(1, 8)));
  EXPECT_EQ(g.ws.data.DataFormat, format_varian);
  ASSERT_FALSE(g.platform.calls.empty());
  bool asked = false;
  // The whole call list is searched because other platform calls come before and after the
  // question.
  for (const auto& c : g.platform.calls) asked |= c.text == "This appears to be 2D data, change to 2D mode?";
  EXPECT_TRUE(asked);
  EXPECT_EQ(g.ws.data.ProgramMode, 0) << "No keeps the mode";
}

} // namespace
} // namespace vt
