/*
 * Tests run_dnmr3, run_mexico, run_user_program, edit_mechanism_file and set_panel_rate against a
 * platform that records each ProgramRun instead of starting a process. A test hook writes the
 * output file the real program would. The tests check the argv, stdin file, working folder and
 * stdout file the runs build from the settings store, and how output is read into SimSpec. They
 * also check that failed checks stop a run before anything starts, and that a missing output is
 * reported as the run's failure.
 */
#include "dnmr/dynamic_runs.h"

#include "dnmr/exchange_files.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace vt {
namespace {

// Runs nothing: records the run and plays the program's part by writing its output.
struct FakeProgramPlatform : test::RecordingPlatform {
  // When set, this hook is called after each run is recorded, so it sees the exact ProgramRun the
  // code built.
  std::function<void(const ProgramRun&)> program;
  int run_program(const ProgramRun& run) override
  {
    // The status comes from the recording base, which tests set through program_status to act as a
    // program that fails or cannot start.
    const int status = RecordingPlatform::run_program(run);
    if (program) program(run);
    return status;
  }
};

// Scratch and module folders whose names hold a space, a quote and a ';'; a two-site system.
struct RunFixture {
  test::TempDir tmp;
  FakeProgramPlatform platform;
  SettingsStore store{tmp / "settings.ini"};
  Workspace ws{platform, store, tmp.path()};
  // The folder names hold a quote, a ';' and shell words. Runs must pass them as plain argv
  // entries, with only the debug command line quoting them.
  std::filesystem::path scratch = tmp / "scratch \"x\"; rm -rf y";
  std::filesystem::path modules = tmp / "my modules; echo";

  RunFixture()
  {
    store.write({{"Scratch Folder", scratch.string()}, {"Module Folder", modules.string()}});
    ws.data.SimMode = 3;
    ws.data.F2LeftHz = 300.0;
    // The four points lie at 300, 299, 298 and 297 Hz, matching the frequency column of the fake
    // DNMR3 output.
    ws.data.F2HzPerPoint = 1.0;
    ws.data.F2Data.SI = 4;
    ws.data.F2Data.SW = 3.0;
    ws.data.F2Data.SFO1 = ws.data.F2Data.SF = 1.0;
    auto& s = ws.sim.system();
    s.groups[1].label = s.groups[2].label = "1";
    s.groups[1].species = "A";
    s.groups[2].species = "B";
    ws.sim.exchange.PVEC2 = {0, 1, 0, 0, 0, 0};
  }
};

TEST(DynamicRuns, Dnmr3RunsWithoutAShellAndReadsItsOutput)
{
  RunFixture f;
  f.platform.program = [&](const ProgramRun& run) {
    // Output lines pair a frequency with an intensity. An intensity of 0.5 at 299 Hz is stored in
    // SimSpec[1] as 5,000,000.
    test::write_bytes(run.working_dir / "dnmr.out", "300 0.1\n299 0.5\n298 0.2\n297 0.1\n");
  };
  // A stale output file is put in place first, so a passing run must have read the hook's fresh
  // one.
  test::write_bytes(f.scratch / "dnmr.out", "stale\n");
  EXPECT_EQ(run_dnmr3(f.ws), 1);
  ASSERT_EQ(f.platform.program_runs.size(), 1u);
  const ProgramRun& run = f.platform.program_runs[0];
  EXPECT_EQ(run.argv, std::vector<std::string>{(f.modules / "dnmr3").string()});
  EXPECT_EQ(run.stdin_file, f.scratch / "dnmr.mch");
  EXPECT_EQ(run.working_dir, f.scratch);
  EXPECT_EQ(run.stdout_file, f.tmp / "sim_out.txt");
  EXPECT_EQ(f.ws.data.SimSpec[1], 5'000'000);
  EXPECT_EQ(f.platform.status_text, "DNMR Simulation Finished");
  // SimScale fits the largest simulated value, 5,000,000, into 0.28 of the view height.
  EXPECT_DOUBLE_EQ(f.ws.display.SimScale, 0.28 * f.ws.display.view_height / 5'000'000.0);
  EXPECT_GE(f.platform.redraws, 1);
}

TEST(DynamicRuns, MexicoGetsTheMechanismFileAsOneArgument)
{
  RunFixture f;
  f.platform.program = [&](const ProgramRun& run) {
    ASSERT_EQ(run.argv.size(), 2u);
    // MEXICO's result is a file of little-endian int32 values named 1r, written next to the
    // mechanism file.
    test::write_bytes(std::filesystem::path(run.argv[1]).parent_path() / "1r", test::int32_le({1, 10'000'000, 3, 4}));
  };
  f.ws.sim.debug = true;
  EXPECT_EQ(run_mexico(f.ws), 1);
  const ProgramRun& run = f.platform.program_runs.at(0);
  EXPECT_EQ(run.argv, (std::vector<std::string>{(f.modules / "mexico").string(), (f.scratch / "mexico.mch").string()}));
  EXPECT_TRUE(run.stdin_file.empty());
  // Debug mode shows the command line with every path quoted.
  EXPECT_EQ(f.platform.messages(),
            std::vector<std::string>{"\"" + (f.tmp / "my modules; echo/mexico").string() + "\" \"" + f.tmp.path().string() +
                                     "/scratch \\\"x\\\"; rm -rf y/mexico.mch\" >\"" + (f.tmp / "sim_out.txt").string() + "\""});
  EXPECT_EQ(f.ws.data.SimSpec[1], 10'000'000);
  EXPECT_EQ(f.platform.status_text, "MEXICO Simulation Finished");
}

TEST(DynamicRuns, ChecksBlockTheRunsWithTheirMessages)
{
  struct Case {
    const char* what;
    std::function<void(RunFixture&)> setup;
    int (*run)(Workspace&);
    std::vector<std::string> messages;
  };
  // Each case breaks one rule and expects exactly the listed messages, 0 from the run and no
  // program started.
  const Case cases[] = {
    {"DNMR3 mutual exchange with an empty permutation entry",
     [](RunFixture& f) {
       f.ws.sim.system().groups[2].species = "A";
       f.ws.sim.exchange.MU = 1;
       f.ws.sim.exchange.NCONFIG = 3;
       f.ws.sim.exchange.PVEC2 = {0, 2, 1, 0, 0, 0};
       f.ws.sim.exchange.PVEC3 = {0, 0, 1, 0, 0, 0};
     },
     run_dnmr3, {"Permutation vector error\n ie[3][1] cannot be 0"}},
    {"DNMR3 refuses 65537 points",
     [](RunFixture& f) { f.ws.data.F2Data.SI = 65537; },
     run_dnmr3, {"Sorry, DNMR3 is currently limited to a max. size of 64K\n Try MEXICO"}},
    {"MEXICO needs the permutation vector",
     [](RunFixture& f) { f.ws.sim.exchange.PVEC2 = {}; },
     run_mexico, {"Permutation vector error\n ie[2][1] cannot be 0"}},
    {"MEXICO takes single-nucleus groups only",
     [](RunFixture& f) { f.ws.sim.system().groups[1].label = "3"; },
     run_mexico, {"MEXICO does not currently handle groups of more than 1 spin,\nPlease use DNMR", "nnmes[1] = 3"}},
    {"MEXICO takes two configurations only",
     [](RunFixture& f) {
       // A third group with its own species asks MEXICO for more than the two configurations it
       // accepts.
       auto& g = f.ws.sim.system().groups[3];
       g.label = "1";
       g.species = "C";
     },
     run_mexico, {"MEXICO does not currently handle  more than 2 configurations,\nPlease use DNMR"}},
    {"no groups",
     [](RunFixture& f) { f.ws.sim.system() = SpinSystem{}; },
     run_dnmr3, {"The spin system has no groups"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunFixture f;
    c.setup(f);
    EXPECT_EQ(c.run(f.ws), 0);
    EXPECT_TRUE(f.platform.program_runs.empty());
    EXPECT_EQ(f.platform.messages(), c.messages);
  }
  // MEXICO takes the 65537 points DNMR3 refuses.
  RunFixture f;
  f.ws.data.F2Data.SI = 65537;
  f.platform.program = [](const ProgramRun& run) {
    test::write_bytes(std::filesystem::path(run.argv[1]).parent_path() / "1r", test::int32_le({7}));
  };
  EXPECT_EQ(run_mexico(f.ws), 1);
  EXPECT_EQ(f.ws.data.SimSpec.size(), 65537u);
}

TEST(DynamicRuns, AMissingOutputIsReportedAsTheRunsFailure)
{
  RunFixture f;
  // A failed start leaves no output. The stale dnmr.out must not be read as a result.
  f.platform.program_status = -1;  // the program could not be started: no output appears
  test::write_bytes(f.scratch / "dnmr.out", "1 1\n");  // a stale result is removed first
  EXPECT_EQ(run_dnmr3(f.ws), 0);
  EXPECT_EQ(f.platform.messages().back(), "Cannot read DNMR3 output file");
  EXPECT_EQ(f.platform.status_text, "DNMR Simulation Failed");
  f.ws.data.SimSpec.allocate(4);
  f.ws.data.SimSpec[0] = 42;
  EXPECT_EQ(run_mexico(f.ws), 0);
  EXPECT_EQ(f.platform.messages().back(), "Cannot read Mexico output file");
  EXPECT_EQ(f.platform.status_text, "MEXICO Simulation failed");
  // A failed MEXICO run leaves the earlier simulated trace untouched.
  EXPECT_EQ(f.ws.data.SimSpec[0], 42);
}

TEST(DynamicRuns, UserProgramTakesItsInputRedirectedOrAsAnArgument)
{
  struct Case {
    const char* input_name;
    const char* redirect;
    bool as_stdin;
    bool as_argument;
  };
  // An input name is appended to the scratch folder as written. Redirect "1" sends the file on
  // stdin and "0" passes it as the second argument, while "none" gives neither.
  const Case cases[] = {{"/input", "1", true, false}, {"/input", "0", false, true}, {"none", "1", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input_name) + " " + c.redirect);
    RunFixture f;
    f.store.write({{"Module Name", "prog"}, {"Input Name", c.input_name}, {"Output Name", "/result"},
                   {"Input Redirect", c.redirect}});
    f.platform.program = [&](const ProgramRun&) { test::write_bytes(f.scratch / "result", "5 1\n4 2\n"); };
    EXPECT_EQ(run_user_program(f.ws), 1);
    const ProgramRun& run = f.platform.program_runs.at(0);
    const std::string input = f.scratch.string() + "/input";
    EXPECT_EQ(run.argv.front(), (f.modules / "prog").string());
    EXPECT_EQ(run.stdin_file.string(), c.as_stdin ? input : std::string());
    EXPECT_EQ(run.argv.size() == 2 && run.argv[1] == input, c.as_argument);
    EXPECT_EQ(f.platform.status_text, "Simulation Finished");
  }
  // This fixture has no user-program settings, so no output appears and the run reports failure.
  RunFixture f;
  EXPECT_EQ(run_user_program(f.ws), 0);
  EXPECT_EQ(f.platform.messages().back(), "Cannot read output file");
  EXPECT_EQ(f.platform.status_text, "Simulation Failed");
}

TEST(DynamicRuns, MechanismFileOpensInTheEditorAndThePanelRateIsKeptInRange)
{
  RunFixture f;
  // The mechanism file opens through xdg-open. A nonzero status from it gives 0 and a "Cannot run"
  // message that shows the command.
  EXPECT_EQ(edit_mechanism_file(f.ws), 1);
  EXPECT_EQ(f.platform.program_runs.at(0).argv,
            (std::vector<std::string>{"xdg-open", (f.scratch / "mexico.mch").string()}));
  f.platform.program_status = 1;
  EXPECT_EQ(edit_mechanism_file(f.ws), 0);
  EXPECT_EQ(f.platform.messages().back(), "Cannot run:\n xdg-open " + (f.scratch / "mexico.mch").string());

  // Each pair is a rate and what is stored in RC[1][2]. Values are clamped to the range 0 to 1e7,
  // so -5 becomes 0 and 2e7 becomes 1e7.
  const double cases[][2] = {{250.0, 250.0}, {-5.0, 0.0}, {2e7, 1e7}};
  for (const auto& c : cases) {
    set_panel_rate(f.ws, c[0]);
    EXPECT_DOUBLE_EQ(f.ws.sim.exchange.RC[1][2], c[1]);
  }
}

} // namespace
} // namespace vt
