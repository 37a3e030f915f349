/*
 * Tests the command-line interpreter. A typed line is split into tokens and the first token is
 * matched against a word table. A matched word is sent to the Router as an LWIDCMDmsg request,
 * whose code selects an action; a parameter word instead changes the processing record and runs
 * nothing. InterpreterFixture can swap every action handler for a recorder, so tests can see which
 * codes arrived; other tests keep the real handlers and check the fake platform's status text and
 * messages. SampleFixture writes numbered experiment folders so the "re" and "read" words can be
 * tested moving between sibling experiments, switching between 1D and 2D, and failing on missing
 * or broken data.
 */
#include "shell/command_line.h"

#include "core/open_data_set.h"
#include "core/spectrum_ops.h"
#include "import/register_readers.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <utility>

namespace vt {
namespace {

using test::int32_le;
using test::write_bytes;

// Records the request codes that reach the operations instead of running them.
std::vector<int> g_codes;
// Ignores the router and appends the code, so after a cleared g_codes the vector holds exactly the
// codes one command line sent.
void record_code(Router&, int code)
{
  g_codes.push_back(code);
}

struct InterpreterFixture : test::WorkspaceFixture {
  // Declared in the derived fixture, so it is built after the base and can bind to the base's
  // already constructed workspace.
  Router router{ws};

  // Every action records its code instead of running.
  void record_all()
  {
    g_codes.clear();
    // Walks every index from 0 to action_count - 1 and casts it to Action, so each action the enum
    // counts gets the recorder; an action outside that range would still run for real.
    for (std::size_t i = 0; i < action_count; ++i) router.set_handler(static_cast<Action>(i), record_code);
  }
};

// Each case checks three things: the returned code, that exactly one request reached a handler,
// and that the router maps that code to the named action. Several words share a code (wft and efp
// on 3, hw and hogwash on 14). Uppercase or lengthened words fall to 9999, which still maps to an
// action, so matching is exact and case-sensitive.
TEST(CommandWords, EachWordSendsItsRequestToItsAction)
{
  struct Case {
    const char* word;
    int code;
    const char* action;  // the menu command the main window runs
  } cases[] = {
    {"ft", 1, "ft"},
    {"ef", 2, "em + ft"},
    {"efp", 3, "em + ft +pk"},
    {"wft", 3, "em + ft +pk"},
    {"gf", 4, "gm + ft"},
    {"gfp", 5, "gm + ft + pk"},
    {"pk", 6, "pk (phase with last constants)"},
    {"lpf", 8, "LP Process 1D (Forward)"},
    {"lpb", 9, "LP Process 1D (Backward)"},
    {"abs", 10, "Automatic Baseline (least squares)"},
    {"fabs", 11, "Fully Automatic Baseline"},
    {"apk", 12, "Automatic Phase Correction"},
    {"rev", 13, "Reverse Spectrum"},
    {"hw", 14, "HOGWASH"},
    {"hogwash", 14, "HOGWASH"},
    {"trafft", 15, "TRAF + ft"},
    {"em", 16, "em"},
    {"gm", 17, "gm"},
    {"traf", 18, "traf"},
    {"trafs", 19, "trafs"},
    {"edp", 100, "1D Processing Parameters..."},
    {"edproc", 100, "1D Processing Parameters..."},
    {"edhw", 101, "HOGWASH Parameters..."},
    {"edshifts", 102, "Edit Chemical Shifts..."},
    {"edj", 103, "Edit Scalar (J) Couplings..."},
    {"edd", 104, "Edit Dipolar (D) Couplings..."},
    {"edsim", 105, "Edit Simulation Parameters..."},
    {"eddnmr", 106, "Edit DNMR/MEXICO Parameters"},
    {"edmch", 107, "View or Edit MEXICO Mechanism File"},
    {"sim", 200, "Run NUMMRIT Simulation"},
    {"dnmr", 201, "Run DNMR Simulation"},
    {"mexico", 202, "Run MEXICO simulation"},
    {"open", 300, "Open..."},
    {"re", 301, "Read Experiment"},
    {"read", 301, "Read Experiment"},
    {"xwinnmr", 401, "Bruker (UXNMR/XwinNMR)"},
    {"uxnmr", 401, "Bruker (UXNMR/XwinNMR)"},
    {"bruker", 401, "Bruker (UXNMR/XwinNMR)"},
    {"vnmr", 402, "Varian (VNMR)"},
    {"varian", 402, "Varian (VNMR)"},
    {"jdf", 403, "JEOL Delta"},
    {"FT", 9999, "Unknown Command"},
    {"Ft", 9999, "Unknown Command"},
    {"ftx", 9999, "Unknown Command"},
    {"lbx", 9999, "Unknown Command"},
  };
  InterpreterFixture f;
  f.record_all();
  for (const auto& c : cases) {
    // Cleared for every case so the equality below fails if a word sends no request or sends two.
    g_codes.clear();
    const auto outcome = apply_command_line(f.router, c.word);
    EXPECT_EQ(outcome.code, c.code) << c.word;
    EXPECT_EQ(g_codes, std::vector<int>{c.code}) << c.word;
    const auto action = f.router.action_for(Message::LWIDCMDmsg, c.code);
    ASSERT_TRUE(action) << c.word;
    EXPECT_EQ(action_name(*action), c.action) << c.word;
  }
}

// Checks the word table itself: no word appears twice, none uses code 7, and each is written only
// in lowercase letters and digits, which is why uppercase input can never match.
TEST(CommandWords, TableIsCompleteAndCodeSevenIsUnused)
{
  std::set<std::string_view> seen;
  for (const auto& w : command_words()) {
    EXPECT_TRUE(seen.insert(w.word).second) << "duplicate word " << w.word;
    EXPECT_NE(w.code, 7) << w.word;
    for (char ch : w.word) EXPECT_TRUE((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) << w.word;
  }
  InterpreterFixture f;
  EXPECT_FALSE(f.router.action_for(Message::LWIDCMDmsg, 7));
  // Code 7 has no action, so sending it reports no_action and must not reach the platform at all.
  EXPECT_EQ(f.router.send(Message::LWIDCMDmsg, 7), RunStatus::no_action);
  EXPECT_TRUE(f.platform.calls.empty());
}

// Real handlers run here; "EFP 3" shows that an argument does not rescue an uppercase word. An
// unknown word only sets the status text and opens no message box.
TEST(CommandWords, UnknownWordShowsTheStatusText)
{
  InterpreterFixture f;
  for (const char* line : {"FT", "EFP 3", "xyzzy"}) {
    f.platform.status_text.clear();
    apply_command_line(f.router, line);
    EXPECT_EQ(f.platform.status_text, "Unknown Command!") << line;
  }
  EXPECT_TRUE(f.platform.messages().empty());
}

// Both spellings send code 100; the status text names the 1D dialog while ProgramMode is 0 and the
// 2D dialog once it is 1.
TEST(CommandWords, ProcessingParameterRequestFollowsTheProgramMode)
{
  InterpreterFixture f;
  apply_command_line(f.router, "edp");
  EXPECT_EQ(f.platform.status_text, "1D Processing Parameters... needs the desktop program");
  f.ws.data.ProgramMode = 1;
  apply_command_line(f.router, "edproc");
  EXPECT_EQ(f.platform.status_text, "2D Processing Parameters... needs the desktop program");
}

TEST(CommandWords, HogwashWordsRunTheEnhancementAndEdhwNeedsTheDesktop)
{
  InterpreterFixture f;
  auto& d = f.ws.data;
  // With 256 points starting at 255 Hz and 1 Hz per point, point i sits at 255 - i Hz, so the plot
  // window from 255 to 0 Hz covers the whole spectrum; the single nonzero point 100 lies at 155
  // Hz.
  d.F2Data.SI = 256;
  d.F2LeftHz = 255.0;
  d.F2HzPerPoint = 1.0;
  alloc_spectrum_arrays(f.ws);
  d.SpecRe[100] = 1000;
  f.ws.display.PlotLeftHz = 255.0;
  f.ws.display.PlotRightHz = 0.0;
  f.ws.live.auto_save = 0;
  f.ws.proc.hogwash.mask = hogwash_mask_synthetic;
  f.ws.proc.hogwash.loop_gain = 0.5;

  // Calls are cleared on each pass so the second spelling's single information message is counted
  // on its own.
  for (const char* word : {"hw", "hogwash"}) {
    f.platform.calls.clear();
    EXPECT_EQ(apply_command_line(f.router, word).status, RunStatus::done) << word;
    EXPECT_EQ(f.platform.status_text, "HOGWASH complete") << word;
    EXPECT_EQ(f.platform.messages(Icon::information).size(), 1u) << word;
  }
  f.platform.calls.clear();
  // Unlike hw, edhw only sets a status text and shows no message.
  EXPECT_EQ(apply_command_line(f.router, "edhw").status, RunStatus::done);
  EXPECT_EQ(f.platform.status_text, "HOGWASH Parameters... needs the desktop program");
  EXPECT_TRUE(f.platform.messages().empty());
}

TEST(CommandWords, SpinSystemTableWordsNeedTheDesktop)
{
  InterpreterFixture f;
  const std::pair<const char*, const char*> cases[] = {
    {"edshifts", "Edit Chemical Shifts... needs the desktop program"},
    {"edj", "Edit Scalar (J) Couplings... needs the desktop program"},
    {"edd", "Edit Dipolar (D) Couplings... needs the desktop program"},
    {"edsim", "Edit Simulation Parameters... needs the desktop program"},
  };
  // Each editing word only sets its status text; the last check confirms nothing named spin_system
  // is written under the temporary folder.
  for (const auto& [word, text] : cases) {
    f.platform.calls.clear();
    EXPECT_EQ(apply_command_line(f.router, word).status, RunStatus::done) << word;
    EXPECT_EQ(f.platform.status_text, text);
    EXPECT_TRUE(f.platform.messages().empty()) << word;
    EXPECT_FALSE(std::filesystem::exists(f.tmp / "spin_system")) << word;
  }
}

// A fresh fixture per line starts from LB 1, GB 0.5, PHC0 10, PHC1 20, so any field a line should
// not touch must keep its start value. Name and value may be separated by space, tab, '=', ':',
// ',' or ';'; leading delimiters are skipped and a third token is ignored. Values read like "%f":
// "2.5abc" gives 2.5 and "1e1" gives 10, while no number, nan, inf or a float overflow leaves the
// field unchanged.
TEST(CommandParameters, FloatWordsDecodeLikeScanf)
{
  struct Case {
    const char* line;
    float lb, gb, phc0, phc1;
  } cases[] = {
    {"lb=2.5", 2.5f, 0.5f, 10.0f, 20.0f},
    {"lb 2.5", 2.5f, 0.5f, 10.0f, 20.0f},
    {"lb:2.5", 2.5f, 0.5f, 10.0f, 20.0f},
    {"  ;lb , 2.5 ignored", 2.5f, 0.5f, 10.0f, 20.0f},
    {"lb\t-0.3", -0.3f, 0.5f, 10.0f, 20.0f},
    {"lb 2.5abc", 2.5f, 0.5f, 10.0f, 20.0f},   // the leading number counts
    {"lb 1e1", 10.0f, 0.5f, 10.0f, 20.0f},
    {"lb abc", 1.0f, 0.5f, 10.0f, 20.0f},      // not a number: unchanged
    {"lb", 1.0f, 0.5f, 10.0f, 20.0f},          // missing: unchanged
    {"lb nan", 1.0f, 0.5f, 10.0f, 20.0f},      // non-finite values are refused
    {"lb inf", 1.0f, 0.5f, 10.0f, 20.0f},
    {"lb 1e60", 1.0f, 0.5f, 10.0f, 20.0f},     // beyond a float
    {"gb 0.25", 1.0f, 0.25f, 10.0f, 20.0f},
    {"ph0 -12.5", 1.0f, 0.5f, -12.5f, 20.0f},
    {"phc0=90", 1.0f, 0.5f, 90.0f, 20.0f},
    {"ph1 7", 1.0f, 0.5f, 10.0f, 7.0f},
    {"phc1:-30.5", 1.0f, 0.5f, 10.0f, -30.5f},
  };
  for (const auto& c : cases) {
    InterpreterFixture f;
    auto& p = f.ws.data.F2Proc;
    p.LB = 1.0f;
    p.GB = 0.5f;
    p.PHC0 = 10.0f;
    p.PHC1 = 20.0f;
    const auto outcome = apply_command_line(f.router, c.line);
    // Code 0 marks an assignment rather than a request sent to an action.
    EXPECT_EQ(outcome.code, 0) << c.line;
    EXPECT_FLOAT_EQ(p.LB, c.lb) << c.line;
    EXPECT_FLOAT_EQ(p.GB, c.gb) << c.line;
    EXPECT_FLOAT_EQ(p.PHC0, c.phc0) << c.line;
    EXPECT_FLOAT_EQ(p.PHC1, c.phc1) << c.line;
    // An assignment neither processes, reports nor redraws.
    EXPECT_TRUE(f.platform.calls.empty()) << c.line;
    EXPECT_EQ(f.platform.redraws, 0) << c.line;
  }
}

// si, size and fn round F2Proc.SI up to a power of two between 64 and 2^30. Traced: 1000 gives
// 1024, 100 and 65 give 128, and 1, 0 and -5 all give 64. A missing or non-numeric value rounds
// the old size, so 1000 becomes 1024. 2000000000 exceeds 2^30 (1073741824) and is clamped to it.
TEST(CommandParameters, SizeIsRoundedUpToATransformSize)
{
  struct Case {
    const char* line;
    std::int32_t before;
    std::int32_t after;
  } cases[] = {
    {"si 1000", 16384, 1024},
    {"si 1024", 16384, 1024},
    {"size 100", 16384, 128},
    {"fn 64", 16384, 64},
    {"si 65", 16384, 128},
    {"si 1", 16384, 64},
    {"si 0", 16384, 64},
    {"si -5", 16384, 64},
    {"si 65536", 16384, 65536},
    {"si 1000.9", 16384, 1024},    // "%d" stops at the point
    {"si", 1000, 1024},            // no value: the old one is rounded
    {"si abc", 100, 128},          // no number: the old one is rounded
    {"si 2000000000", 16384, std::int32_t{1} << 30},
    {"si 4294967396", 16384, std::int32_t{1} << 30},  // 2^32 + 100 saturates, never wraps to 100
  };
  for (const auto& c : cases) {
    InterpreterFixture f;
    f.ws.data.F2Proc.SI = c.before;
    apply_command_line(f.router, c.line);
    EXPECT_EQ(f.ws.data.F2Proc.SI, c.after) << c.line;
    // The acquisition record's SI keeps its 16384, so a size word affects processing only.
    EXPECT_EQ(f.ws.data.F2Data.SI, 16384) << "only the processing record changes: " << c.line;
  }
}

// At most three tokens are kept. Runs of the delimiters count as one, and a line made only of
// delimiters, or an empty line, yields no tokens.
TEST(CommandLineTokens, LimitsAndDelimiters)
{
  EXPECT_EQ(command_tokens("a b c d"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(command_tokens("==lb;;2.5,,x\t"), (std::vector<std::string>{"lb", "2.5", "x"}));
  EXPECT_TRUE(command_tokens(" ;:,=\t").empty());
  EXPECT_TRUE(command_tokens("").empty());

  const std::string long_word(100, 'a');
  // A 100-character word is cut to 79 characters and its remaining 21 characters are dropped
  // rather than forming a second token, so the value "5" still comes second.
  const auto tokens = command_tokens(long_word + " 5");
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0], std::string(79, 'a'));
  EXPECT_EQ(tokens[1], "5");

  // The line is cut after 259 characters: here inside the argument.
  InterpreterFixture f;
  // The 255 spaces put "lb 2.5" at positions 255 to 260; keeping 259 characters ends the line at
  // the "2", so LB becomes 2.0, not 2.5.
  const std::string padded = std::string(255, ' ') + "lb 2.5";
  apply_command_line(f.router, padded);
  EXPECT_FLOAT_EQ(f.ws.data.F2Proc.LB, 2.0f);
  // A word longer than a token is cut, so it cannot match a word it merely starts with.
  apply_command_line(f.router, std::string(79, ' ') + "x");
  EXPECT_EQ(f.platform.status_text, "Unknown Command!");
}

// Blank or delimiter-only lines report empty with code 0. With every handler recording, an empty
// g_codes proves no request was sent.
TEST(CommandLineTokens, EmptyLineDoesNothing)
{
  InterpreterFixture f;
  f.record_all();
  for (const char* line : {"", "   ", ";,:="}) {
    const auto outcome = apply_command_line(f.router, line);
    EXPECT_TRUE(outcome.empty) << '"' << line << '"';
    EXPECT_EQ(outcome.code, 0);
  }
  EXPECT_TRUE(g_codes.empty());
  EXPECT_TRUE(f.platform.calls.empty());
}

// --- Reading another experiment of the same sample -------------------------------------------

struct SampleFixture : test::WorkspaceFixture {
  Router router{ws};

  // Readers are registered and auto_load is set to 0 before any test opens data.
  SampleFixture()
  {
    register_readers(ws.loaders);
    ws.live.auto_load = 0;
  }

  // Experiments are numbered sibling folders under tmp/sample, the layout "re n" moves between.
  std::filesystem::path experiment(int n) const { return tmp / "sample" / std::to_string(n); }

  // A 1D experiment whose FID values are all `value` (so the shown raw data tell experiments apart).
  void make_1d(int n, std::int32_t value, double sfo1 = 400.1)
  {
    const auto dir = experiment(n);
    write_bytes(dir / "acqus", "##$TD= 16\n##$SW= 10.0\n##$SFO1= " + std::to_string(sfo1) +
                                   "\n##$BYTORDA= 0\n##$AQ_mod= 1\n##$DECIM= 1\n");
    write_bytes(dir / "pdata/1/procs", "##$SF= " + std::to_string(sfo1) + "\n##$SI= 16\n##$OFFSET= 9.0\n");
    write_bytes(dir / "pdata/1/title", "experiment " + std::to_string(n) + "\n");
    write_bytes(dir / "fid", int32_le(std::vector<std::int32_t>(16, value)));
  }

  // Writes 256 direct points by 4 rows with matching processing files and a ser file of 4 × 256
  // values, all 7. There is no fid, so loading this folder depends on ser.
  void make_2d(int n)
  {
    const auto dir = experiment(n);
    write_bytes(dir / "acqus", "##$TD= 256\n##$SW= 10.0\n##$SFO1= 400.1\n##$AQ_mod= 3\n##$DECIM= 1\n");
    write_bytes(dir / "acqu2s", "##$TD= 4\n##$SW= 8.0\n##$SFO1= 400.1\n##$MC2= 3\n");
    write_bytes(dir / "pdata/1/proc", "##$SF= 400.1\n##$SI= 128\n##$OFFSET= 5.0\n");
    write_bytes(dir / "pdata/1/proc2", "##$SF= 400.1\n##$SI= 64\n##$OFFSET= 4.0\n");
    write_bytes(dir / "ser", int32_le(std::vector<std::int32_t>(4 * 256, 7)));
  }

  // Adds the trailing '/' that DataDir is expected to hold.
  std::string dir_text(int n) const { return experiment(n).string() + "/"; }
};

// Opens experiment 1, then plants state that belongs to it (a kept FID, a plot edge, two cursors).
// This shows that "re 2" resets the plot to the new data's full width, from F2LeftHz down to
// F2LeftHz - SW × SF, clears the cursors, drops keep_fid and redraws without any message.
TEST(ReadExperiment, LoadsTheSiblingFolder)
{
  SampleFixture f;
  f.make_1d(1, 111);
  f.make_1d(2, 222, 500.1);
  ASSERT_EQ(open_document(f.ws, (f.experiment(1) / "fid").string()), 1);
  f.ws.proc.keep_fid = true;  // as left by a window-only command on experiment 1
  f.ws.display.PlotLeftHz = 1234.0;
  f.ws.display.CursorCount = 2;
  f.platform.calls.clear();
  // Taken after opening, since opening has already redrawn.
  const int redraws = f.platform.redraws;

  const auto outcome = apply_command_line(f.router, "re 2");
  EXPECT_EQ(outcome.code, 301);
  EXPECT_EQ(outcome.status, RunStatus::done);
  const auto& d = f.ws.data;
  EXPECT_EQ(d.experiment_number, 2);
  EXPECT_EQ(d.DataDir, f.dir_text(2));
  EXPECT_EQ(d.DataPath, f.dir_text(2) + "fid");
  EXPECT_EQ(d.DataFileName, "fid");
  EXPECT_EQ(d.Title, "experiment 2");
  EXPECT_DOUBLE_EQ(d.F2Data.SFO1, 500.1);
  ASSERT_TRUE(d.SpecRe.present());
  EXPECT_EQ(d.SpecRe[0], 222) << "experiment 2's raw data are shown";
  EXPECT_FALSE(f.ws.proc.keep_fid) << "the kept FID belonged to experiment 1";
  EXPECT_DOUBLE_EQ(f.ws.display.PlotLeftHz, d.F2LeftHz);
  EXPECT_DOUBLE_EQ(f.ws.display.PlotRightHz, d.F2LeftHz - d.F2Data.SW * d.F2Data.SF);
  EXPECT_EQ(f.ws.display.CursorCount, 0);
  EXPECT_GT(f.platform.redraws, redraws);
  EXPECT_TRUE(f.platform.messages().empty()) << testing::PrintToString(f.platform.messages());

  // "read" is the same word; back to experiment 1.
  apply_command_line(f.router, "read=1");
  EXPECT_EQ(f.ws.data.DataDir, f.dir_text(1));
  EXPECT_EQ(f.ws.data.SpecRe[0], 111);
}

// Folder 3 first holds only ser, so it loads as 2D and sets ProgramMode to 1. Returning to a 1D
// experiment frees the 2D data (RR absent) and reports the change. Once a fid is added beside the
// ser, the fid is chosen.
TEST(ReadExperiment, TriesFidThenSerAndSwitchesTheMode)
{
  SampleFixture f;
  f.make_1d(1, 111);
  f.make_2d(3);
  ASSERT_EQ(open_document(f.ws, (f.experiment(1) / "fid").string()), 1);

  apply_command_line(f.router, "re 3");
  EXPECT_EQ(f.ws.data.ProgramMode, 1) << "a ser file switches to 2D";
  EXPECT_EQ(f.ws.data.DataPath, f.dir_text(3) + "ser");
  EXPECT_EQ(f.ws.data.DataFileName, "ser");
  // The 4 rows match the row count written in acqu2s.
  EXPECT_EQ(f.ws.data.raw_2d.rows(), 4u);
  EXPECT_FALSE(f.platform.saw_message("Could not load selected 2D data set"));

  f.platform.calls.clear();
  apply_command_line(f.router, "re 1");
  EXPECT_EQ(f.ws.data.ProgramMode, 0);
  EXPECT_TRUE(f.platform.saw_message("Data format changed to 1D,\nall 2D data space freed"));
  EXPECT_FALSE(f.ws.data.RR.present());
  EXPECT_EQ(f.ws.data.SpecRe[0], 111);

  // With both files present, fid wins.
  f.make_1d(3, 333);
  ASSERT_TRUE(std::filesystem::exists(f.experiment(3) / "ser"));
  apply_command_line(f.router, "re 3");
  EXPECT_EQ(f.ws.data.ProgramMode, 0);
  EXPECT_EQ(f.ws.data.DataFileName, "fid");
  EXPECT_EQ(f.ws.data.SpecRe[0], 333);
}

// A directory named fid, a missing folder 9 and a negative number all leave the loaded data
// untouched and make no platform call.
TEST(ReadExperiment, MissingOrBrokenExperiments)
{
  SampleFixture f;
  f.make_1d(1, 111);
  ASSERT_EQ(open_document(f.ws, (f.experiment(1) / "fid").string()), 1);
  f.platform.calls.clear();

  // Neither fid nor ser (a folder called fid does not count): nothing happens.
  std::filesystem::create_directories(f.experiment(4) / "fid");
  for (const char* line : {"re 4", "re 9", "re -1"}) {
    apply_command_line(f.router, line);
    EXPECT_EQ(f.ws.data.DataDir, f.dir_text(1)) << line;
    EXPECT_EQ(f.ws.data.SpecRe[0], 111) << line;
  }
  EXPECT_TRUE(f.platform.calls.empty()) << testing::PrintToString(f.platform.messages());

  // A missing argument keeps the last number and still sends the request.
  f.ws.data.experiment_number = 9;
  // "x" is not a number, so experiment_number stays 9 and code 301 is still returned; folder 9 is
  // missing, so nothing loads.
  const auto outcome = apply_command_line(f.router, "re x");
  EXPECT_EQ(outcome.code, 301);
  EXPECT_EQ(f.ws.data.experiment_number, 9);

  // An empty fid: the 1D load fails with its messages.
  write_bytes(f.experiment(5) / "fid", "");
  // DataDir has already moved to folder 5 before the empty fid fails to load, and exactly one
  // error message follows the read failure.
  apply_command_line(f.router, "re 5");
  EXPECT_EQ(f.ws.data.DataDir, f.dir_text(5));
  EXPECT_TRUE(f.platform.saw_message("Cannot read 'fid'"));
  EXPECT_EQ(f.platform.messages(Icon::error), std::vector<std::string>{"Could not load selected data set"});
}

// With DataDir empty, "re 2" loads nothing and makes no platform call, even though experiment 2
// exists.
TEST(ReadExperiment, NoDataSetOpenDoesNothing)
{
  SampleFixture f;
  f.make_1d(2, 222);
  apply_command_line(f.router, "re 2");
  EXPECT_EQ(f.ws.data.DataDir, "");
  EXPECT_TRUE(f.platform.calls.empty());
}

} // namespace
} // namespace vt
