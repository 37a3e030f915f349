/*
 * Runs the built command-line driver as a child process and checks its exit status, standard
 * output and standard error. Each run gets its own temporary folder, with its own settings file
 * and copies of the shared data, so files written by one run do not reach another. The tests
 * expect exit status 0 for success, 1 for a step that failed after loading, and 2 for a usage
 * error, which is caught before any data is read. Small parsers pull values out of the printed
 * summary, peak and integral lists, X,Y dumps and SVG pages. A few tests call library code
 * directly: ConsolePlatform, make_line_grid and print_sim_summary.
 */
#include "shell/cli.h"
#include "shell/console_platform.h"
#include "shell/processing_params.h"
#include "sim/spectrum_synthesis.h"
#include "support/recording_platform.h"
#include "tests/sim/sim_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>
#include <sys/wait.h>

namespace vt {
namespace {

// Result of one driver run; status stays -1 when popen fails or the child does not end by a normal
// exit.
struct Run {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the installed command-line driver with its own settings file and working folder.
Run run_cli_binary(const test::TempDir& tmp, const std::string& args)
{
  // Standard error goes to a file in the temporary folder because popen only captures standard
  // output; each run overwrites the file from the previous run.
  const auto err_file = tmp / "stderr.txt";
  // The binary path is single-quoted and --settings is appended after the caller's arguments, so
  // every run reads settings.ini from tmp; a test that writes that file beforehand changes the
  // stored preferences of the next run.
  const std::string command = std::string("'") + VT_CLI_PATH + "' " + args + " --settings '" + (tmp / "settings.ini").string() +
                              "' 2>'" + err_file.string() + "'";
  Run run;
  // popen hands the line to the shell, so quoting, the stderr redirection and any "<" redirection
  // inside args are interpreted there.
  std::FILE* pipe = ::popen(command.c_str(), "r");
  // On failure the returned Run keeps status -1 and empty out and err.
  if (!pipe) return run;
  std::array<char, 4096> buffer;
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), n);
  // pclose waits for the child and returns its wait status, so stderr.txt is complete by the time
  // it is read.
  const int status = ::pclose(pipe);
  // A child stopped by a signal has no exit code and is reported as -1, which no test expects as a
  // success.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = test::read_text(err_file);
  return run;
}

// True when `line` is one whole line of `text`; the leading newline lets the first line match, and
// the trailing newline means a last line with no newline is never found.
bool has_line(const std::string& text, const std::string& line)
{
  // Example: text "a\nb\n" and line "b": the search for "\nb\n" in "\na\nb\n" succeeds, while line
  // "a\nb" with text "a\nbc\n" fails because the match must end at a newline.
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// info on a one-dimensional FID and on a two-dimensional ser file: both load with status 0 and
// report their data type, title and raw sizes.
TEST(CliInfo, RealOneAndTwoDimensionalData)
{
  test::TempDir tmp;
  // The data set is copied into the temporary folder so that nothing the driver writes reaches the
  // shared data.
  const auto fid = test::copy_shared_data("bruker/aspirin-1h", tmp.path()) / "1/fid";
  auto run = run_cli_binary(tmp, "info '" + fid.string() + "' --workdir '" + tmp.path().string() + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(has_line(run.out, "Data Type: XwinNMR 1D,   Sim Type: NUMMRIT/DOR")) << run.out;
  EXPECT_TRUE(has_line(run.out, "Program mode:  1D"));
  // find instead of has_line: the raw-size text is matched as a prefix, so the line may carry more
  // after it.
  EXPECT_NE(run.out.find("Raw FID:       16384 values (int32)"), std::string::npos) << run.out;

  const auto ser = test::copy_shared_data("bruker/cyclosporin_cosy", tmp.path()) / "1/ser";
  // The second run reuses the same folder and settings file; only the path changes.
  run = run_cli_binary(tmp, "info '" + ser.string() + "' --workdir '" + tmp.path().string() + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(has_line(run.out, "Data Type: XwinNMR 2D,   Sim Type: NUMMRIT/DOR")) << run.out;
  EXPECT_TRUE(has_line(run.out, "Title:         COSY Cyclosporin"));
  // 128 rows of 2048 values each are the raw sizes of the COSY ser file.
  EXPECT_NE(run.out.find("Raw rows:      128 x 2048 values (int32)"), std::string::npos) << run.out;
}

// A multi-FID Varian file: --block picks the FID as Select Block does, and info lists what the
// reader found in procpar and in the fid header beside the converted records.
TEST(CliInfo, VarianBlockAndTheFilesOwnParameters)
{
  test::TempDir tmp;
  // The copied folder holds an arrayed FID file with several blocks; the file itself is named fid.
  const auto fid = test::copy_shared_data("varian/p31_arrayed_int32.fid", tmp.path()) / "fid";
  const std::string tail = " --format varian --workdir '" + tmp.path().string() + "'";
  // Block 24 is the last valid one, since the listing shows nblocks 24; the block is echoed back
  // in the parameter listing.
  auto run = run_cli_binary(tmp, "info '" + fid.string() + "' --block 24" + tail);
  EXPECT_EQ(run.status, 0) << run.err;
  // Each expected line is matched whole with has_line, so padding between name and value must be
  // exactly as shown.
  for (const char* line : {"  block        24", "  nblocks      24", "  np           31084", "  sfrq         161.8947806",
                           "  seqfil       \"s2pul\"", "  status       0x0045", "  stored as    int32",
                           "Data Type: VARIAN 1D,   Sim Type: NUMMRIT/DOR"})
    EXPECT_TRUE(has_line(run.out, line)) << line << "\n" << run.out;

  // One past the last block is not a usage error: the run succeeds with status 0, falls back to
  // block 1 and says so on standard error.
  run = run_cli_binary(tmp, "info '" + fid.string() + "' --block 25" + tail);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(has_line(run.out, "  block        1")) << run.out;
  EXPECT_NE(run.err.find("warning: requested block number greater than"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("reset to 1"), std::string::npos) << run.err;

  // Zero, negative, non-numeric, fractional and empty block numbers are refused as usage errors
  // with exit status 2; the empty value is passed as an empty quoted argument.
  for (const char* bad : {"0", "-3", "two", "2.5", ""}) {
    run = run_cli_binary(tmp, "info '" + fid.string() + "' --block '" + bad + "'" + tail);
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_NE(run.err.find("--block needs a block number of 1 or more"), std::string::npos) << run.err;
  }
}

TEST(CliInfo, FailuresAndUsage)
{
  test::TempDir tmp;
  // A folder that does not exist: the load fails after argument checking, so the status is 1, not
  // 2, and both the reader's message and the driver's error appear.
  auto run = run_cli_binary(tmp, "info '" + (tmp / "nothing/fid").string() + "' --workdir '" + tmp.path().string() + "'");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("message: Cannot read 'fid'\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("error: Could not load requested NMR data set\n"), std::string::npos) << run.err;

  // An unknown --format is rejected while reading arguments, before the path "x" is looked at.
  run = run_cli_binary(tmp, "info x --format bogus");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("unknown format bogus"), std::string::npos);
  // An unknown command word is also a usage error.
  run = run_cli_binary(tmp, "frobnicate x");
  EXPECT_EQ(run.status, 2);
  // --help succeeds and prints to standard output; each listed option and command form must appear
  // somewhere in that text.
  run = run_cli_binary(tmp, "--help");
  EXPECT_EQ(run.status, 0);
  for (const char* option : {"--format", "--workdir", "--settings", "--no", "example DIR", "process PATH", "shell PATH", "--cmd",
                             "--no-autosave", "--calibrate", "--pick", "--region", "--peaks", "--integrate", "--integral-ref",
                             "--integrals", "--plot", "--title", "--units", "--plot-size", "--xy", "sim [", "--data",
                             "--width", "--shape", "--trans", "--param NAME=VALUE", "params [PATH]", "--2d STEPS", "--threads N"})
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  // The sim word runs now: it is no longer among the unavailable ones.
  const auto unavailable_at = run.out.find("not available in this build");
  // The help text must contain a line naming the commands this build lacks; the assertion stops
  // the test before the position is used.
  ASSERT_NE(unavailable_at, std::string::npos);
  // line_start is the newline that starts the line holding the phrase, so the substring covers
  // only the part of that line before the phrase.
  const auto line_start = run.out.rfind('\n', unavailable_at);
  // " sim " with spaces on both sides must not occur in that part of the line, so sim is not
  // listed as unavailable.
  EXPECT_EQ(run.out.substr(line_start, unavailable_at - line_start).find(" sim "), std::string::npos) << run.out;
}

TEST(CliInfo, FormatOptionOverridesTheSetting)
{
  test::TempDir tmp;
  // A stored Data Format preference of 3 makes the driver read the file as another vendor's format
  // unless --format says otherwise.
  test::write_bytes(tmp / "settings.ini", "[Preferences]\nData Format=3\n");
  const auto fid = test::copy_shared_data("bruker/aspirin-1h", tmp.path()) / "1/fid";
  // Without --format the stored preference wins: the summary names that format but loading fails
  // with status 1.
  auto run = run_cli_binary(tmp, "info '" + fid.string() + "' --workdir '" + tmp.path().string() + "'");
  EXPECT_EQ(run.status, 1) << "Varian is the stored format and has no reader in this build";
  EXPECT_TRUE(has_line(run.out, "Data Type: VARIAN 1D,   Sim Type: NUMMRIT/DOR"));
  // --format on the command line overrides the stored preference and the same file loads with
  // status 0.
  run = run_cli_binary(tmp, "info '" + fid.string() + "' --format bruker --workdir '" + tmp.path().string() + "'");
  EXPECT_EQ(run.status, 0) << run.err;
}

// A JEOL Delta file is read by its own reader whether or not --format names it; a forced other
// format is not second-guessed.
TEST(CliProcess, JeolDeltaWithAndWithoutTheFormatOption)
{
  test::TempDir tmp;
  // The data file is a single .jdf file in the copied folder, not a folder with a fid inside.
  const auto jdf = test::copy_shared_data("jeol", tmp.path()) / "Rutin_3080ug200uL_DMSOd6_qHNMR_400MHz_Jeol.jdf";
  // tail carries its own --settings; run_cli_binary then adds the same file a second time at the
  // end.
  const std::string tail = " --cmd 'efp; apk' --pick --workdir '" + tmp.path().string() + "' --settings '" +
                           (tmp / "settings.ini").string() + "'";
  // The empty format string runs without --format, the second with it; both must give the same
  // processing result.
  for (const char* format : {"", " --format jdf"}) {
    const auto run = run_cli_binary(tmp, "process '" + jdf.string() + "'" + format + tail);
    ASSERT_EQ(run.status, 0) << format << run.err;
    // The largest point must lie at a ppm beginning with 2.46; the text is matched after a comma
    // and a space as it appears in the summary.
    EXPECT_NE(run.out.find(", 2.46"), std::string::npos) << "the DMSO line is the largest point\n" << run.out;
    EXPECT_TRUE(has_line(run.out, "Status:            Automatic phasing complete")) << run.out;
  }
  // tail.substr from " --workdir" drops --cmd and --pick, which info does not accept, and keeps
  // the working folder and settings.
  const auto info = run_cli_binary(tmp, "info '" + jdf.string() + "'" + tail.substr(tail.find(" --workdir")));
  EXPECT_TRUE(has_line(info.out, "Data format:   JEOL Delta")) << info.out;
  // Forcing another vendor's format makes the driver look for that vendor's parameter file and
  // fail, instead of detecting the file type itself.
  const auto forced = run_cli_binary(tmp, "info '" + jdf.string() + "' --format bruker" + tail.substr(tail.find(" --workdir")));
  EXPECT_NE(forced.status, 0);
  EXPECT_NE(forced.err.find("Cannot read 'acqus'"), std::string::npos) << forced.err;
}

// The value printed after a summary label, or "" when the label is missing.
std::string summary_value(const std::string& out, const std::string& label)
{
  // The search runs in "\n" + out so a label at the very start also matches; the returned index
  // then points at the label's first character in out itself.
  const auto at = ("\n" + out).find("\n" + label);
  if (at == std::string::npos) return {};
  // Example: out "SI:   65536\n" and label "SI:" give at 0, start 3; the spaces are skipped to 6
  // and the value is "65536".
  auto start = at + label.size();
  while (start < out.size() && out[start] == ' ') ++start;
  // When the value is on the last line with no newline, find returns npos and substr takes
  // everything to the end.
  return out.substr(start, out.find('\n', start) - start);
}

TEST(CliProcess, RunsCommandWordsAndWritesTheProcessedData)
{
  test::TempDir tmp;
  const auto copy = test::copy_shared_data("bruker/aspirin-1h", tmp.path());
  // --format is given explicitly so a stored preference cannot change how the copy is read.
  const auto args = " --format bruker --workdir '" + tmp.path().string() + "'";
  // efp runs the processing chain; its status line on standard error names EM, FT and PK.
  auto run = run_cli_binary(tmp, "process '" + (copy / "1/fid").string() + "' --cmd efp" + args);
  ASSERT_EQ(run.status, 0) << run.err;
  // Each summary label must be present and carry a non-empty value.
  for (const char* label : {"SI:", "PHC0 (F2Data):", "PHC1 (F2Data):", "Transform divisor:", "Largest point:", "Status:"})
    EXPECT_NE(summary_value(run.out, label), "") << label << " missing in\n" << run.out;
  // Auto Save is on by default, so the final status is the save, not the last processing step.
  EXPECT_EQ(summary_value(run.out, "Status:"), "Processed data saved to disk");
  EXPECT_NE(run.err.find("status: EM + FT + PK complete\n"), std::string::npos) << run.err;
  EXPECT_NE(summary_value(run.out, "Largest point:").find(" ppm"), std::string::npos) << run.out;
  // The autosave writes parameter, real and imaginary files into the experiment folder beside the
  // fid.
  for (const char* name : {"1D_par", "1D_real", "1D_imag"})
    EXPECT_TRUE(std::filesystem::exists(copy / "1" / name)) << name;

  // Reopening with Auto Load shows the saved spectrum, not the raw FID, and rewrites nothing.
  const auto real_before = test::read_text(copy / "1/1D_real");
  const auto largest = summary_value(run.out, "Largest point:");
  // The second run gives no command words; the driver loads the saved spectrum, so its largest
  // point matches the processed one.
  run = run_cli_binary(tmp, "process '" + (copy / "1/fid").string() + "'" + args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(summary_value(run.out, "Largest point:"), largest);
  // The processed file is unchanged, so nothing was recomputed and saved again.
  EXPECT_EQ(test::read_text(copy / "1/1D_real"), real_before);

  // Parameter words take effect in the transform that follows; --no-autosave writes nothing.
  test::TempDir tmp2;
  const auto copy2 = test::copy_shared_data("bruker/aspirin-1h", tmp2.path());
  // Two --cmd options run in order as one chain; words are split at semicolons with or without
  // spaces, and --no-autosave keeps the folder unchanged.
  run = run_cli_binary(tmp2, "process '" + (copy2 / "1/fid").string() + "' --cmd 'lb 0.3; si 40000' --cmd 'ef;pk' --no-autosave" + args);
  ASSERT_EQ(run.status, 0) << run.err;
  // The requested size of 40000 is reported as 65536, the next power of two above it.
  EXPECT_EQ(summary_value(run.out, "SI:"), "65536") << run.out;
  // With Auto Save off, the last status is that of the phase correction.
  EXPECT_EQ(summary_value(run.out, "Status:"), "Phase correction complete") << run.out;
  EXPECT_FALSE(std::filesystem::exists(copy2 / "1/1D_real"));
}

// A Tecmag file says nothing about 1D or 2D: --2d steps open its FIDs as rows, and each row then
// shows the water line where the 1D transform of the first FID has it.
TEST(CliProcess, TecmagOpensAsRowsForTwoDimensionalSteps)
{
  test::TempDir tmp;
  const auto tnt = test::copy_shared_data("tecmag/h1_3fids.tnt", tmp.path());
  // --format is required because the file has no structure the driver could detect.
  const std::string tail = " --format tecmag --workdir '" + tmp.path().string() + "'";
  // The first run transforms the file as one-dimensional data to find where the tallest line lies.
  auto run = run_cli_binary(tmp, "process '" + tnt.string() + "' --cmd efp" + tail);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto at = run.out.find("Largest point:");
  ASSERT_NE(at, std::string::npos) << run.out;
  // Takes the 8 characters after " Hz, " in the "Largest point:" line, that is the ppm as printed,
  // for a text match against the 2D summary.
  const std::string ppm_1d = run.out.substr(run.out.find(" Hz, ", at) + 5, 8);

  // --2d f2 transforms each FID as a row of a matrix instead of treating the file as one spectrum.
  run = run_cli_binary(tmp, "process '" + tnt.string() + "' --2d f2" + tail);
  ASSERT_EQ(run.status, 0) << run.err;
  // The file opens as 64 rows of 2048 points after the F2 transform.
  EXPECT_NE(run.out.find("2D matrices:       64 x 2048 (F1 x F2)"), std::string::npos) << run.out;
  // The 2D summary must show the same ppm text after "F2 ", so each row's water line lies where
  // the 1D transform put it.
  EXPECT_NE(run.out.find(", F2 " + ppm_1d), std::string::npos) << ppm_1d << "\n" << run.out;
}

TEST(CliProcess, FailuresAndUnavailableWords)
{
  test::TempDir tmp;
  // The load fails, so --cmd efp never runs.
  auto run = run_cli_binary(tmp, "process '" + (tmp / "nothing/fid").string() + "' --cmd efp --workdir '" + tmp.path().string() + "'");
  EXPECT_EQ(run.status, 1);
  // Standard output stays empty: no summary is printed for a data set that did not load.
  EXPECT_EQ(run.out, "") << "nothing is processed when the load fails";
  EXPECT_NE(run.err.find("error: Could not load requested NMR data set\n"), std::string::npos) << run.err;

  // --cmd belongs to process, so info with it is a usage error.
  run = run_cli_binary(tmp, "info x --cmd efp");
  EXPECT_EQ(run.status, 2);
  // --cmd as the last argument has no value and is a usage error.
  run = run_cli_binary(tmp, "process x --cmd");
  EXPECT_EQ(run.status, 2);

  const auto fid = test::copy_shared_data("bruker/aspirin-1h", tmp.path()) / "1/fid";
  // The chain mixes a word that works, one that runs and fails, and one the driver does not know;
  // the run still exits 0.
  run = run_cli_binary(tmp, "process '" + fid.string() + "' --cmd 'lpf; mexico; FT' --no-autosave --format bruker --workdir '" +
                                tmp.path().string() + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  // The MEXICO run has no spin system to run and says so; the chain goes on.
  EXPECT_NE(run.err.find("status: LP processing complete\nerror: The spin system has no groups\nstatus: Unknown Command!\n"),
            std::string::npos)
    << run.err;
  // The summary's status is that of the last word, the unknown one.
  EXPECT_EQ(summary_value(run.out, "Status:"), "Unknown Command!");
}

TEST(CliShell, ReadsCommandLinesFromStandardInput)
{
  test::TempDir tmp;
  const auto copy = test::copy_shared_data("bruker/aspirin-1h", tmp.path());
  // The input mixes CR LF and LF line ends, includes a blank line, and its last line has no
  // newline; lb=1 uses "=" where --cmd uses a space.
  test::write_bytes(tmp / "commands.txt", "lb=1\r\n\nsi 2000\nem\nft\npk");  // CR LF, a blank line, no final newline
  // Standard input comes from the file through a shell redirection inside the command line.
  const auto run = run_cli_binary(tmp, "shell '" + (copy / "1/fid").string() + "' --no-autosave --format bruker --workdir '" +
                                           tmp.path().string() + "' < '" + (tmp / "commands.txt").string() + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  // The EM and FT status lines appear one after the other; the blank line between them in the
  // input adds nothing.
  const std::string expected_status = "status: EM complete\nstatus: FT complete\n";
  EXPECT_NE(run.err.find(expected_status), std::string::npos) << run.err;
  // si 2000 is raised to the power of two 2048.
  EXPECT_EQ(summary_value(run.out, "SI:"), "2048") << run.out;
  // The last word, pk, runs even though its line has no newline.
  EXPECT_EQ(summary_value(run.out, "Status:"), "Phase correction complete") << "the last line has no newline";
  EXPECT_FALSE(std::filesystem::exists(copy / "1/1D_real"));
}

// The ppm column of a peak or integral list file (the third column of each numbered line; the
// start ppm of an integral line), or of the peak lines that follow "Peaks:" on stdout (second column).
std::vector<double> list_column(const std::string& text, int column, const std::string& after = {})
{
  // Reads the ppm of each line that starts with an integer; other lines are skipped.
  std::vector<double> out;
  // With `after` set, reading starts at the newline before that heading, so the heading line
  // itself is skipped as not numbered; a missing heading gives an empty list.
  std::size_t pos = after.empty() ? 0 : text.find("\n" + after);
  if (pos == std::string::npos) return out;
  std::istringstream lines(text.substr(pos));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    int number = 0;
    // Lines whose first field is not an integer, such as headings, are skipped.
    if (!(fields >> number)) continue;
    double value = 0.0;
    // Reads column - 1 doubles after the integer, so value ends as the column-th field counting
    // the integer as field 1; e.g. "1 1234.5 4.11" with column 3 gives 4.11.
    for (int k = 1; k < column && (fields >> value); ++k) {
    }
    // A line with too few fields leaves the stream failed and adds nothing.
    if (fields) out.push_back(value);
  }
  return out;
}

// The field of an integ.lst line whose start ppm is `start` (columns: #, start Hz, start ppm,
// stop Hz, stop ppm, scaled, raw).
double scaled_integral(const std::string& list, const std::string& start_ppm)
{
  // Each line is split into seven whitespace-separated fields.
  std::istringstream lines(list);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string f[7];
    // Reads seven fields whether or not the line has them; a short line leaves the stream failed.
    for (auto& x : f) fields >> x;
    // The start ppm is compared as text, so "7.700" must match the printed precision exactly; the
    // sixth field is the scaled value.
    if (fields && f[2] == start_ppm) return std::stod(f[5]);
  }
  // A missing region is reported as a non-fatal failure and 0 is returned, so the calling
  // expectation fails as well.
  ADD_FAILURE() << "no region starting at " << start_ppm << " in\n" << list;
  return 0.0;
}

// A Run that also owns its temporary folder, so the files a run wrote stay readable until the test
// ends.
struct MeasureRun : Run {
  test::TempDir tmp;
  // The experiment folder of the copied data set, set by run_process.
  std::filesystem::path data;  // the copy's experiment folder
};

// process on a fresh copy of the aspirin data set (Bruker, working folder in the copy's folder).
void run_process(MeasureRun& m, const std::string& options)
{
  // Every call copies the data set afresh into this run's own folder.
  m.data = test::copy_shared_data("bruker/aspirin-1h", m.tmp.path()) / "1";
  // Assigns only the Run part, so tmp and data keep the values set just above.
  static_cast<Run&>(m) = run_cli_binary(m.tmp, "process '" + (m.data / "fid").string() + "' --format bruker --workdir '" +
                                                   m.tmp.path().string() + "' " + options);
}

TEST(CliMeasure, PicksPeaksInTheRegionAndWritesTheList)
{
  MeasureRun region;
  const auto file = region.tmp / "picked.lst";
  // The region is written high ppm first, left to right on a spectrum axis.
  run_process(region, "--cmd efp --pick --region 8.5:6.5 --no-autosave --peaks '" + file.string() + "'");
  ASSERT_EQ(region.status, 0) << region.err;
  const auto listed = list_column(test::read_text(file), 3);
  // At least four peaks are listed in the region.
  ASSERT_GE(listed.size(), 4u) << test::read_text(file);
  for (double ppm : listed) {
    // Each listed ppm lies inside the region, edges included.
    EXPECT_LE(ppm, 8.5);
    EXPECT_GE(ppm, 6.5);
  }
  // The picker's count on standard error equals the number of lines in the list file.
  EXPECT_NE(region.err.find("info: total picked peaks = " + std::to_string(listed.size()) + "\n"), std::string::npos)
    << region.err;
  // stdout shows the same peaks after the summary.
  EXPECT_EQ(summary_value(region.out, "Peaks:"), std::to_string(listed.size())) << region.out;
  // The peaks printed after "Peaks:" carry the ppm in their second column.
  const auto printed = list_column(region.out, 2, "Peaks:");
  ASSERT_EQ(printed.size(), listed.size()) << region.out;
  // The printed peaks follow the file's order, with values within 1e-4 ppm.
  for (std::size_t k = 0; k < printed.size(); ++k) EXPECT_NEAR(printed[k], listed[k], 1e-4);

  // Without a region the whole spectrum is searched: the tallest line (2.29 ppm) is found too.
  MeasureRun whole;
  // Without --region the search covers the whole spectrum.
  run_process(whole, "--cmd efp --pick --no-autosave");
  ASSERT_EQ(whole.status, 0) << whole.err;
  const auto all = list_column(whole.out, 2, "Peaks:");
  // More peaks than in the region, so the region really narrowed the search.
  EXPECT_GT(all.size(), listed.size());
  // The tallest line, near 2.29 ppm, lies outside the region and appears only in the whole search.
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](double ppm) { return std::abs(ppm - 2.29) < 0.01; })) << whole.out;
}

TEST(CliMeasure, IntegratesRegionsAgainstTheFirst)
{
  MeasureRun plain;
  const auto file = plain.tmp / "integrals.lst";
  // The first region is the one at lower ppm, so that the sorted list does not start with it.
  run_process(plain, "--cmd efp --integrate 7.7:7.4,8.2:7.9 --integrals '" + file.string() + "'");
  ASSERT_EQ(plain.status, 0) << plain.err;
  const auto list = test::read_text(file);
  // The reference region is scaled to exactly 1 when no --integral-ref is given.
  EXPECT_DOUBLE_EQ(scaled_integral(list, "7.700"), 1.0);
  // The other region's scaled value is kept to check against the second run.
  const double other = scaled_integral(list, "8.200");
  EXPECT_GT(other, 0.1);
  // The other region must differ from 1, so the scaling did not simply use it as its own
  // reference.
  EXPECT_NE(other, 1.0);
  EXPECT_NE(plain.out.find("Integrals:"), std::string::npos) << plain.out;
  // Auto Save is on (the default): the regions are kept beside the data.
  const auto kept = test::read_text(plain.data / "1D_integ");
  // One line per region: two regions give two newlines.
  EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 2) << kept;

  MeasureRun scaled;
  // --integral-ref 3 gives the reference region the value 3 and scales every other region by the
  // same factor.
  run_process(scaled, "--cmd efp --integrate 7.7:7.4,8.2:7.9 --integral-ref 3 --no-autosave --integrals '" +
                        (scaled.tmp / "integrals.lst").string() + "'");
  ASSERT_EQ(scaled.status, 0) << scaled.err;
  const auto list3 = test::read_text(scaled.tmp / "integrals.lst");
  EXPECT_DOUBLE_EQ(scaled_integral(list3, "7.700"), 3.0);
  // The other region becomes three times its value from the first run; 3e-4 allows for the
  // rounding of the printed values.
  EXPECT_NEAR(scaled_integral(list3, "8.200"), 3.0 * other, 3e-4);
  // With --no-autosave the regions are not kept beside the data.
  EXPECT_FALSE(std::filesystem::exists(scaled.data / "1D_integ"));
}

TEST(CliMeasure, CalibrationMovesTheTallestLine)
{
  MeasureRun before;
  // The first run only finds where the tallest line lies before calibration.
  run_process(before, "--cmd efp --no-autosave");
  ASSERT_EQ(before.status, 0) << before.err;
  // "Largest point:     VALUE at index I, HZ Hz, PPM ppm"
  const auto largest = summary_value(before.out, "Largest point:");
  // The ppm follows the last ", " in the text.
  const auto comma = largest.rfind(", ");
  ASSERT_NE(comma, std::string::npos) << largest;
  // The ppm without its unit: after the last ", " the text still ends in " ppm", so the length
  // drops those 4 characters; e.g. "..., 2.2936 ppm" gives "2.2936".
  const std::string measured = largest.substr(comma + 2, largest.size() - comma - 6);
  // Everything before the first comma, such as "VALUE at index I", identifies the point itself.
  const std::string index = largest.substr(0, largest.find(','));

  MeasureRun after;
  // --calibrate MEASURED=TRUE moves the axis so that the measured ppm reads 5.125; the region
  // around 5.125 tests that picking uses the moved axis.
  run_process(after, "--cmd efp --no-autosave --calibrate " + measured + "=5.125 --pick --region 5.2:5.05");
  ASSERT_EQ(after.status, 0) << after.err;
  const auto moved = summary_value(after.out, "Largest point:");
  // The value and index before the first comma are unchanged: the same point, only its ppm
  // differs.
  EXPECT_EQ(moved.substr(0, moved.find(',')), index) << "the same point, on a new axis";
  // The new ppm is within 2e-4 of 5.125.
  EXPECT_NEAR(std::stod(moved.substr(moved.rfind(", ") + 2)), 5.125, 2e-4) << moved;
  // Picking reads its region on the calibrated axis.
  const auto peaks = list_column(after.out, 2, "Peaks:");
  // A peak within 0.005 ppm of 5.125 must be found in the region given on the calibrated axis.
  EXPECT_TRUE(std::any_of(peaks.begin(), peaks.end(), [](double ppm) { return std::abs(ppm - 5.125) < 0.005; })) << after.out;
}

TEST(CliMeasure, BadOptionValuesAreUsageErrors)
{
  // Each case pairs options with a fragment of the expected usage message.
  struct Case {
    const char* options;
    const char* says;
  } cases[] = {
    {"--pick --region 8.5", "--region needs LEFT_PPM:RIGHT_PPM"},
    {"--pick --region 8.5:x", "--region needs LEFT_PPM:RIGHT_PPM"},
    {"--pick --region 7:7", "--region needs LEFT_PPM:RIGHT_PPM"},
    {"--calibrate =2.29", "--calibrate needs MEASURED_PPM=TRUE_PPM"},
    {"--integrate 8:7,,6:5", "--integrate needs"},
    {"--integrate 8:7,", "--integrate needs"},
    {"--integrate '8:7;6:5'", "--integrate needs"},
    {"--integrate 8:7 --integral-ref 0", "--integral-ref needs a number other than 0"},
    {"--integrate 8:7 --integral-ref 1e999", "--integral-ref needs a number other than 0"},
    {"--calibrate 2.29", "--calibrate needs MEASURED_PPM=TRUE_PPM"},
    {"--calibrate 2.29=nan", "--calibrate needs MEASURED_PPM=TRUE_PPM"},
    {"--peaks out.lst", "--peaks needs --pick"},
    {"--pick-min 0.05", "--pick-min needs --pick"},
    {"--pick --pick-min 1.5", "--pick-min needs a fraction from 0 to 1"},
    {"--integrals out.lst", "--integral-ref and --integrals need --integrate"},
    {"--title T", "--units, --plot-size and --title need --plot"},
    {"--units hz --xy xy.txt", "--units, --plot-size and --title need --plot"},
    {"--units kelvin", "--units needs ppm or hz"},
    {"--units ''", "--units needs ppm or hz"},
    {"--plot-size 25", "--plot-size needs LENGTHxHEIGHT"},
    {"--plot-size 25x0", "--plot-size needs LENGTHxHEIGHT"},
    {"--plot-size 0x17", "--plot-size needs LENGTHxHEIGHT"},
    {"--plot-size -25x17", "--plot-size needs LENGTHxHEIGHT"},
    {"--plot-size 25x-17", "--plot-size needs LENGTHxHEIGHT"},
    {"--plot-size 25x17x3", "--plot-size needs LENGTHxHEIGHT"},
    {"--plot-size 25:17", "--plot-size needs LENGTHxHEIGHT"},
    {"--plot-size 25xnan", "--plot-size needs LENGTHxHEIGHT"},
    {"--plot-size 1e9x17", "--plot-size needs LENGTHxHEIGHT"},
    {"--plot p.svg --levels both", "--levels needs pos or posneg"},
    {"--plot p.svg --floor 0", "--floor needs a level greater than 0"},
    {"--plot p.svg --floor 3e9", "--floor needs a level greater than 0"},
    {"--plot p.svg --region-f1 5", "--region-f1 needs LEFT_PPM:RIGHT_PPM"},
    {"--fine", "--region-f1, --levels, --fine, --image and --floor need --plot"},
    {"--image --xy xy.txt", "--region-f1, --levels, --fine, --image and --floor need --plot"},
  };
  // All cases share one folder; the path does not exist, which only matters if argument checking
  // lets a case through.
  test::TempDir tmp;
  for (const auto& c : cases) {
    // Every case must fail during argument checking, before the load is tried.
    const auto run = run_cli_binary(tmp, std::string("process '") + (tmp / "nothing/fid").string() + "' " + c.options);
    // A usage error exits 2 with the message on standard error.
    EXPECT_EQ(run.status, 2) << c.options;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.options << "\n" << run.err;
    // Nothing is printed on standard output for a refused command line.
    EXPECT_EQ(run.out, "") << c.options;
  }
  // Options that belong to process are refused for shell.
  for (const char* options : {"--pick", "--plot p.svg", "--xy xy.txt", "--title T", "--units hz", "--region 8:7"}) {
    const auto run = run_cli_binary(tmp, std::string("shell x ") + options);
    EXPECT_EQ(run.status, 2) << options;
    // --plot belongs to sim as well.
    EXPECT_NE(run.err.find("to process"), std::string::npos) << options << "\n" << run.err;
  }
}

TEST(CliMeasure, FailedStepsExitWithOne)
{
  // A list that cannot be written: the summary still comes, the exit status tells.
  MeasureRun unwritable;
  // The peak list is to be written into a folder that does not exist.
  run_process(unwritable, "--cmd efp --no-autosave --pick --peaks '" + (unwritable.tmp / "no/such/folder/p.lst").string() + "'");
  // The unwritable list makes the exit status 1 although processing succeeded.
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("error: Error: list_peaks(): cannot open: peaks.lst \n"), std::string::npos) << unwritable.err;
  // The summary with its peak count is still printed.
  EXPECT_NE(summary_value(unwritable.out, "Peaks:"), "") << unwritable.out;

  // Measuring is for 1D data.
  test::TempDir tmp;
  const auto ser = test::copy_shared_data("bruker/cyclosporin_cosy", tmp.path()) / "1/ser";
  // --pick on 2D data is checked after loading, so the refusal exits 1, not 2.
  const auto run = run_cli_binary(tmp, "process '" + ser.string() + "' --pick --no-autosave --format bruker --workdir '" +
                                         tmp.path().string() + "'");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("error: --calibrate, --pick and --integrate work on 1D data only\n"), std::string::npos) << run.err;
  // --plot on the ser file without --2d: there is no processed 2D matrix to draw, and no SVG file
  // is left behind.
  const auto plot = run_cli_binary(tmp, "process '" + ser.string() + "' --plot '" + (tmp / "map.svg").string() +
                                          "' --no-autosave --format bruker --workdir '" + tmp.path().string() + "'");
  EXPECT_EQ(plot.status, 1);
  EXPECT_NE(plot.err.find("error: There is no 2D processed data\n"), std::string::npos) << plot.err;
  EXPECT_FALSE(std::filesystem::exists(tmp / "map.svg"));
  // --xy on 2D data without --row or --column fails after loading with exit status 1.
  const auto xy = run_cli_binary(tmp, "process '" + ser.string() + "' --xy '" + (tmp / "xy.txt").string() +
                                        "' --no-autosave --format bruker --workdir '" + tmp.path().string() + "'");
  EXPECT_EQ(xy.status, 1);
  EXPECT_NE(xy.err.find("error: --xy on 2D data needs --row R or --column C, and --region goes with --plot or --xy\n"),
            std::string::npos)
      << xy.err;

  // Output files that cannot be written.
  MeasureRun unwritable_output;
  const auto missing = unwritable_output.tmp / "no/such/folder";
  // Plot and dump both point into a missing folder; each failure is reported, so the first does
  // not stop the second.
  run_process(unwritable_output, "--cmd efp --no-autosave --plot '" + (missing / "p.svg").string() + "' --xy '" +
                                   (missing / "xy.txt").string() + "'");
  EXPECT_EQ(unwritable_output.status, 1);
  EXPECT_NE(unwritable_output.err.find("error: Cannot write plot file: "), std::string::npos) << unwritable_output.err;
  EXPECT_NE(unwritable_output.err.find("Cannot open file for X,Y data points!"), std::string::npos) << unwritable_output.err;
}

// The texts of an SVG document's <text> elements, in order.
std::vector<std::string> svg_texts(const std::string& svg)
{
  std::vector<std::string> out;
  // The search continues one past each closing tag found, so every element is visited once.
  for (std::size_t end = svg.find("</text>"); end != std::string::npos; end = svg.find("</text>", end + 1)) {
    // Takes the text after the last '>' before the closing tag, i.e. the text of the innermost
    // element; entities are left as they stand.
    const auto start = svg.rfind('>', end);
    out.push_back(svg.substr(start + 1, end - start - 1));
  }
  return out;
}

bool has_text(const std::vector<std::string>& texts, const std::string& text)
{
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// An SVG file that is whole: it starts as XML or SVG and ends with the closing tag.
void expect_whole_svg(const std::string& svg)
{
  // rfind with start position 0 only matches at the beginning, so this is a starts-with test for
  // either prefix.
  EXPECT_TRUE(svg.rfind("<?xml", 0) == 0 || svg.rfind("<svg", 0) == 0) << svg.substr(0, 200);
  // Trailing white space is ignored before checking the closing tag.
  const auto last = svg.find_last_not_of(" \t\r\n");
  ASSERT_NE(last, std::string::npos);
  // The last six characters before any trailing white space must be the closing tag.
  EXPECT_EQ(svg.substr(0, last + 1).substr(last + 1 - 6), "</svg>");
  // Equal counts of '<' and '>' are taken as every tag being closed; a stray '>' in text would
  // upset the count.
  EXPECT_EQ(std::count(svg.begin(), svg.end(), '<') - std::count(svg.begin(), svg.end(), '>'), 0)
    << "every tag is closed";
}

TEST(CliMeasure, ExampleJobPhasesCorrectsAndPicks)
{
  test::TempDir tmp;
  // example writes a data set into the folder, with its FID under 1/fid.
  ASSERT_EQ(run_cli_binary(tmp, "example '" + tmp.path().string() + "'").status, 0);
  const auto peaks = tmp / "peaks.lst";
  // efp, apk and fabs run in that order: processing, automatic phasing, then baseline correction.
  const auto run = run_cli_binary(tmp, "process '" + (tmp / "1/fid").string() + "' --cmd 'efp; apk; fabs' --pick --peaks '" +
                                         peaks.string() + "' --plot '" + (tmp / "plot.svg").string() +
                                         "' --format bruker --workdir '" + tmp.path().string() + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  expect_whole_svg(test::read_text(tmp / "plot.svg"));
  for (const char* status : {"status: Automatic phasing complete\n", "status: Baseline correction complete\n"})
    EXPECT_NE(run.err.find(status), std::string::npos) << status << " missing in\n" << run.err;
  // No step may report an error.
  EXPECT_EQ(run.err.find("error:"), std::string::npos) << run.err;
  // TMS, residual CHCl3 and the aromatic doublet of the example.
  const auto listed = list_column(test::read_text(peaks), 3);
  // Each of these ppm values must have a listed peak within 0.02 ppm.
  for (double ppm : {0.0, 7.26, 6.64, 7.86})
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [ppm](double v) { return std::abs(v - ppm) < 0.02; }))
      << ppm << " not in\n" << test::read_text(peaks);
}

// The numbers among texts (axis tick labels, peak labels).
std::vector<double> numbers_among(const std::vector<std::string>& texts)
{
  std::vector<double> out;
  for (const auto& t : texts) {
    std::size_t used = 0;
    try {
      // stod throws on text with no number or a value out of range; both are caught and skipped
      // below.
      const double v = std::stod(t, &used);
      if (used == t.size()) out.push_back(v);
    } catch (const std::exception&) {
    }
  }
  return out;
}

// Lines of an X,Y dump as (x, y) pairs.
std::vector<std::pair<double, double>> xy_pairs(const std::string& text)
{
  std::vector<std::pair<double, double>> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    double x = 0.0, y = 0.0;
    if (fields >> x >> y) out.emplace_back(x, y);
  }
  return out;
}

TEST(CliPlot, WritesThePrintedPageAndTheWholeSpectrum)
{
  MeasureRun m;
  const auto svg_file = m.tmp / "out.svg";
  const auto xy_file = m.tmp / "xy.txt";
  // One run writes both the SVG page and the X,Y dump, with a title given on the command line.
  run_process(m, "--cmd 'efp; apk; fabs' --pick --plot '" + svg_file.string() + "' --title 'Aspirin' --xy '" +
                   xy_file.string() + "' --no-autosave");
  ASSERT_EQ(m.status, 0) << m.err;
  ASSERT_TRUE(std::filesystem::exists(svg_file));
  const auto svg = test::read_text(svg_file);
  expect_whole_svg(svg);
  const auto texts = svg_texts(svg);
  // The title text joins the program's name and the --title value.
  EXPECT_TRUE(has_text(texts, "Veltrosan 2.2: Aspirin")) << svg.substr(0, 2000);
  EXPECT_TRUE(has_text(texts, "PPM"));
  // Tick labels over the whole spectrum (about 15.5 to -0.5 ppm) and the label of the tallest line.
  const auto numbers = numbers_among(texts);
  EXPECT_TRUE(std::any_of(numbers.begin(), numbers.end(), [](double v) { return v >= 12.0; }));
  EXPECT_TRUE(std::any_of(numbers.begin(), numbers.end(), [](double v) { return v == 0.0; }));
  EXPECT_TRUE(std::any_of(numbers.begin(), numbers.end(), [](double v) { return std::abs(v - 2.29) < 0.01; }));

  // Every point but the last, 1000 intensity units to one, one point apart.
  const auto si = std::stoi(summary_value(m.out, "SI:"));
  const auto pairs = xy_pairs(test::read_text(xy_file));
  // The dump has SI - 1 points: the whole spectrum but its last point; e.g. SI 32768 gives 32767
  // lines.
  ASSERT_EQ(static_cast<long long>(pairs.size()), si - 1LL);
  // The mean spacing over the SI - 2 intervals between first and last point; positive because x
  // falls from left to right.
  const double step = (pairs.front().first - pairs.back().first) / (si - 2);
  EXPECT_GT(step, 0.0);
  // Each spacing must equal the mean within 0.002, so points are one apart with none missing or
  // repeated.
  for (std::size_t k = 1; k < pairs.size(); ++k)
    ASSERT_NEAR(pairs[k - 1].first - pairs[k].first, step, 0.002) << "line " << k + 1;
  const auto largest = summary_value(m.out, "Largest point:");  // "VALUE at index I, ..."
  // The point's index is read after "index " in the summary.
  const auto index = std::stoul(largest.substr(largest.find("index ") + 6));
  // stod reads only the leading VALUE of the summary text; the dump holds intensities divided by
  // 1000, so the point at the same index is VALUE * 0.001.
  EXPECT_NEAR(pairs.at(index).second, std::stod(largest) * 0.001, 0.0005);
}

TEST(CliPlot, RegionUnitsAndSizeShapeThePlot)
{
  test::TempDir info_dir;
  // info on a separate copy supplies the axis of the unprocessed data set: left edge, Hz per point
  // and spectrometer frequency.
  const auto info = run_cli_binary(info_dir, "info '" + (test::copy_shared_data("bruker/aspirin-1h", info_dir.path()) / "1/fid").string() +
                                                 "' --format bruker --workdir '" + info_dir.path().string() + "'");
  ASSERT_EQ(info.status, 0) << info.err;
  const double left_hz = std::stod(summary_value(info.out, "F2LeftHz:"));
  const double hz_per_point = std::stod(summary_value(info.out, "F2HzPerPoint:"));
  // "SF " with a trailing space matches only the label SF itself, not labels that start with the
  // same two letters.
  const double sf = std::stod(summary_value(info.out, "SF "));

  MeasureRun m;
  const auto svg_file = m.tmp / "region.svg";
  const auto xy_file = m.tmp / "region.txt";
  // No --pick: the region is for the dump and the plot.
  run_process(m, "--cmd efp --region 8.5:6.5 --units hz --plot-size 20x12.5 --plot '" + svg_file.string() + "' --xy '" +
                   xy_file.string() + "' --no-autosave");
  ASSERT_EQ(m.status, 0) << m.err;

  const auto pairs = xy_pairs(test::read_text(xy_file));
  // Index of the region's left edge: the distance from the left edge in Hz divided by Hz per
  // point, truncated; e.g. left 4800 Hz, SF 300 and 0.3 Hz per point put 8.5 ppm (2550 Hz) at
  // (4800 - 2550) / 0.3 = 7500.
  const auto first = static_cast<long long>((left_hz - 8.5 * sf) / hz_per_point);
  const auto end = static_cast<long long>((left_hz - 6.5 * sf) / hz_per_point);
  // The dump holds end - first points: the right edge's point is not included.
  ASSERT_EQ(static_cast<long long>(pairs.size()), end - first);
  // The first x is the Hz of point `first`, so the dump is in Hz like the plot.
  EXPECT_NEAR(pairs.front().first, left_hz - first * hz_per_point, 0.001);

  const auto svg = test::read_text(svg_file);
  expect_whole_svg(svg);
  const auto texts = svg_texts(svg);
  EXPECT_TRUE(has_text(texts, "Hz"));
  EXPECT_FALSE(has_text(texts, "PPM"));
  // With no --title, the title is the data set's own.
  EXPECT_TRUE(has_text(texts, "Veltrosan 2.2: 1H BBI")) << "no title given: the data set's own";
  // Tick labels in Hz inside the region.
  const auto numbers = numbers_among(texts);
  // At least four tick labels must fall between 6.5 and 8.5 ppm expressed in Hz.
  const auto ticks = std::count_if(numbers.begin(), numbers.end(), [sf](double v) { return v > 6.5 * sf && v < 8.5 * sf; });
  EXPECT_GE(ticks, 4) << svg.substr(0, 3000);
  // No label may lie above 8.6 ppm or at a positive Hz below 6.4 ppm; zero and negative numbers
  // are not counted, and the 0.1 ppm margins allow labels at the region's edges.
  EXPECT_FALSE(std::any_of(numbers.begin(), numbers.end(), [sf](double v) { return v > 8.6 * sf || (v > 0 && v < 6.4 * sf); }));
  // The frame is the plot area: 20 cm by 12.5 cm in 0.01 mm.
  EXPECT_NE(svg.find("width=\"20000\" height=\"12500\""), std::string::npos);
}

TEST(ConsolePlatform, MessagesArePrefixedByKind)
{
  struct Case {
    Icon icon;
    const char* text;
    const char* printed;
  } cases[] = {
    {Icon::error, "Cannot read 'ser'", "error: Cannot read 'ser'"},
    {Icon::warning, "Unknown simulation mode: 2 in registry", "warning: Unknown simulation mode: 2 in registry"},
    {Icon::information, "Data format changed to 1D,\nall 2D data space freed",
     "info: Data format changed to 1D,\n  all 2D data space freed"},
    {Icon::none, "Cannot read 'acqus'", "message: Cannot read 'acqus'"},
  };
  // format_message prefixes each kind with its word, and a newline in the text is followed by a
  // two-space indent for the continuation line.
  for (const auto& c : cases) EXPECT_EQ(ConsolePlatform::format_message(c.icon, c.text), c.printed);
}

TEST(ConsolePlatform, RunsProgramsWithoutAShell)
{
  test::TempDir tmp;
  ConsolePlatform platform;
  test::write_bytes(tmp / "in.txt", "hello; rm -rf /\n");
  ProgramRun run;
  // cat copies its standard input to its standard output, both set to files.
  run.argv = {"cat"};
  run.stdin_file = tmp / "in.txt";
  run.stdout_file = tmp / "out file.txt";
  EXPECT_EQ(platform.run_program(run), 0);
  // The text with its semicolon reaches the output unchanged, so it was passed to cat as data and
  // not read by a shell.
  EXPECT_EQ(test::read_text(tmp / "out file.txt"), "hello; rm -rf /\n");
  // A program that cannot be started returns -1 instead of an exit status.
  run.argv = {"/nonexistent/program"};
  EXPECT_EQ(platform.run_program(run), -1);
}

TEST(ConsolePlatform, PathsWithSpacesQuotesAndSemicolonsReachTheProgramWhole)
{
  test::TempDir tmp;
  ConsolePlatform platform;
  // The folder name holds a space, a semicolon, double and single quotes and a dollar sign with
  // parentheses.
  const auto odd = tmp / "a dir; echo \"x\" 'y' $(z)";
  std::filesystem::create_directories(odd);
  ProgramRun run;
  // printf prints each argument in brackets, so an argument split or altered on the way would show
  // in the output.
  run.argv = {"printf", "[%s]", odd.string(), "two words"};
  // The program is started inside the odd folder.
  run.working_dir = odd;
  run.stdout_file = odd / "out file";
  EXPECT_EQ(platform.run_program(run), 0);
  // Both arguments arrive whole: the odd path and "two words" each fill one pair of brackets.
  EXPECT_EQ(test::read_text(odd / "out file"), "[" + odd.string() + "][two words]");
  // The program runs in the working folder; a relative redirection is the caller's.
  run.argv = {"pwd"};
  // The output path is relative to the test's own current folder, not the program's working
  // folder.
  run.stdout_file = std::filesystem::relative(tmp / "pwd.txt");
  EXPECT_EQ(platform.run_program(run), 0);
  // pwd prints the working folder set for the program, while its output lands where the relative
  // path points from the caller's folder.
  EXPECT_EQ(test::read_text(tmp / "pwd.txt"), odd.string() + "\n");
  // An input that cannot be opened, or an exit status of 127, is told apart from a start failure.
  run.stdin_file = tmp / "missing input";
  // A stdin file that cannot be opened gives -1, the same as a failed start.
  EXPECT_EQ(platform.run_program(run), -1);
  run.stdin_file.clear();
  run.argv = {"sh", "-c", "exit 127"};
  // An exit status of 127 from a program that did start is returned as 127, not mapped to -1.
  EXPECT_EQ(platform.run_program(run), 127);
}

} // namespace
} // namespace vt

namespace vt {
namespace {

// Positions (ppm) of the ten tallest local maxima of the vendor's processed real spectrum.
std::vector<double> vendor_tallest_lines(const std::filesystem::path& pdata)
{
  // Values of the processing parameter file, parsed from its "##$NAME= value" lines.
  std::map<std::string, double> p;
  std::istringstream procs(test::read_text(pdata / "procs"));
  std::string line;
  while (std::getline(procs, line))
    if (line.rfind("##$", 0) == 0 && line.find('=') != std::string::npos)
      p[line.substr(3, line.find('=') - 3)] = std::atof(line.substr(line.find('=') + 1).c_str());
  const auto bytes = test::read_text(pdata / "1r");
  // The processed real spectrum is read as 32-bit integers in the host's byte order; a trailing
  // partial value is dropped.
  std::vector<std::int32_t> y(bytes.size() / 4);
  std::memcpy(y.data(), bytes.data(), y.size() * 4);
  std::vector<std::size_t> maxima;
  for (std::size_t i = 1; i + 1 < y.size(); ++i)
    if (y[i] > y[i - 1] && y[i] >= y[i + 1]) maxima.push_back(i);
  // Only the first ten are sorted, tallest first.
  std::partial_sort(maxima.begin(), maxima.begin() + 10, maxima.end(), [&](auto a, auto b) { return y[a] > y[b]; });
  std::vector<double> ppm;
  for (std::size_t k = 0; k < 10; ++k)
    ppm.push_back(p["OFFSET"] - maxima[k] * p["SW_p"] / (p["SF"] * p["SI"]));
  return ppm;
}

// The third field of each line that starts with an integer and two numbers.
std::vector<double> listed_ppm(const std::string& list)
{
  std::vector<double> out;
  std::istringstream in(list);
  std::string line;
  while (std::getline(in, line)) {
    int index = 0;
    double hz = 0, ppm = 0;
    // sscanf must fill all three fields; headings and short lines are skipped.
    if (std::sscanf(line.c_str(), "%d %lf %lf", &index, &hz, &ppm) == 3) out.push_back(ppm);
  }
  return out;
}

TEST(CliMeasure, PeakListOfRealDataHoldsTheVendorsTallestLines)
{
  struct Case {
    const char* data;
    const char* vendor_pdata;
    const char* extra;
  } cases[] = {
    {"bruker/cyclosporin_1h", "bruker/cyclosporin_1h/1/pdata/1", ""},
    // Two of aspirin's ten tallest aromatic lines stand just under a tenth of the methyl line.
    {"bruker/aspirin-1h", "bruker/aspirin-1h-processed/1/pdata/1", " --pick-min 0.05"},
  };
  // Each data set is processed with phasing and baseline correction and picked into a list file.
  for (const auto& c : cases) {
    test::TempDir tmp;
    const auto copy = test::copy_shared_data(c.data, tmp.path());
    const auto list = tmp / "out.lst";
    const auto run = run_cli_binary(tmp, "process '" + (copy / "1/fid").string() + "' --cmd 'efp; apk; fabs' --pick" +
                                             c.extra + " --peaks '" + list.string() + "' --format bruker --workdir '" +
                                             tmp.path().string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    // ppm values of the driver's own peak list.
    const auto ours = listed_ppm(test::read_text(list));
    // For each of the vendor's ten tallest lines, the nearest listed peak is looked up.
    for (double vendor : vendor_tallest_lines(test::shared_data(c.vendor_pdata))) {
      const auto nearest = std::min_element(ours.begin(), ours.end(), [&](double a, double b) {
        return std::fabs(a - vendor) < std::fabs(b - vendor);
      });
      // An empty list would make min_element return end, so the assertion stops before it is
      // dereferenced.
      ASSERT_NE(nearest, ours.end()) << c.data;
      // Within three points of 0.15 Hz or so: the two axes differ by up to a point, and
      // interpolated positions by a fraction of one.
      EXPECT_LT(std::fabs(*nearest - vendor), 0.0015) << c.data << ": vendor line " << vendor << " ppm";
    }
  }
}

} // namespace
} // namespace vt

namespace vt {
namespace {

// The vertex lists of an SVG document's polylines, in drawing order.
std::vector<std::vector<std::pair<int, int>>> svg_polylines(const std::string& svg)
{
  // One vertex list per polyline, in document order; a polyline with no readable points still adds
  // an empty list.
  std::vector<std::vector<std::pair<int, int>>> out;
  const std::string tag = "<polyline points=\"";
  for (auto at = svg.find(tag); at != std::string::npos; at = svg.find(tag, at + 1)) {
    const auto start = at + tag.size();
    // The points attribute runs to the next double quote.
    std::istringstream points(svg.substr(start, svg.find('"', start) - start));
    std::vector<std::pair<int, int>> line;
    int x = 0, y = 0;
    char comma = 0;
    while (points >> x >> comma >> y) line.emplace_back(x, y);
    out.push_back(line);
  }
  return out;
}

// The base line of a trace (its lowest point: the page's y grows downwards) and the x centres of
// the runs of vertices rising more than `fraction` of the trace's height above it.
struct TraceShape {
  int base = 0;
  int top = 0;
  std::vector<double> peaks;
};
// Finds each run of consecutive vertices above a level set at `fraction` of the trace's height
// above its base, and records the centre x of each run.
TraceShape trace_shape(const std::vector<std::pair<int, int>>& trace, double fraction)
{
  TraceShape t;
  // An empty trace gives base and top 0 and no peaks.
  if (trace.empty()) return t;
  t.base = t.top = trace.front().second;
  for (const auto& [x, y] : trace) {
    t.base = std::max(t.base, y);
    t.top = std::min(t.top, y);
  }
  // Example: base 15000, top 5000 and fraction 0.2 give level 13000; vertices with y below 13000
  // stand above it.
  const double level = t.base - fraction * (t.base - t.top);
  int first = -1, last = -1;
  for (const auto& [x, y] : trace) {
    if (y < level) {
      if (first < 0) first = x;
      last = x;
    } else if (first >= 0) {
      t.peaks.push_back(0.5 * (first + last));
      first = -1;
    }
  }
  // A run still open at the trace's end is closed here.
  if (first >= 0) t.peaks.push_back(0.5 * (first + last));
  return t;
}

// "Calculated spectrum: N lines, width W Hz (SHAPE), SI points from LEFT to RIGHT Hz".
struct DrawnGrid {
  int lines = 0;
  double width = 0.0;
  std::string shape;
  int points = 0;
  double left = 0.0;
  double right = 0.0;
};
// Reads the "Calculated spectrum:" line from the run's output; a missing line leaves all fields at
// zero.
DrawnGrid drawn_grid(const std::string& out)
{
  DrawnGrid g;
  const auto at = out.find("Calculated spectrum: ");
  if (at == std::string::npos) return g;
  char shape[16] = {};
  // The shape is read as up to 15 lowercase letters; the shape string is only set when all six
  // fields were read.
  if (std::sscanf(out.c_str() + at, "Calculated spectrum: %d lines, width %lf Hz (%15[a-z]), %d points from %lf to %lf Hz",
                  &g.lines, &g.width, shape, &g.points, &g.left, &g.right) == 6)
    g.shape = shape;
  return g;
}

// Page x of frequency hz on the default plot area (25 cm from x = 1000, 0.01 mm units).
double page_x(const DrawnGrid& g, double hz)
{
  return 1000.0 + (g.left - hz) / (g.left - g.right) * 24999.0;
}

// The AB system of the simulation suite's fixture: two protons 20 Hz apart, J = 10 Hz.
test::TestSystem ab_system(double nu_a = 100.0, double nu_b = 120.0, double j = 10.0)
{
  test::TestSystem s;
  s.groups = {{"A", nu_a}, {"B", nu_b}};
  s.J[{1, 2}] = j;
  return s;
}

// Closed-form AB lines, ascending, with their intensities.
std::vector<std::pair<double, double>> ab_lines(double nu_a = 100.0, double nu_b = 120.0, double j = 10.0)
{
  const double centre = (nu_a + nu_b) / 2.0;
  const double d = std::sqrt((nu_b - nu_a) * (nu_b - nu_a) + j * j);
  return {{centre - d / 2 - j / 2, 1.0 - j / d},
          {centre - d / 2 + j / 2, 1.0 + j / d},
          {centre + d / 2 - j / 2, 1.0 + j / d},
          {centre + d / 2 + j / 2, 1.0 - j / d}};
}

std::string sim_args(const test::TempDir& tmp)
{
  // sim reads its spin system from the working folder, so each test writes spin_system there
  // first.
  return "sim --workdir '" + tmp.path().string() + "'";
}

TEST(CliSim, RunsTheFileOfTheWorkingFolderAndPlotsItsLines)
{
  test::TempDir tmp;
  // The spin system text is kept to check that the run leaves the user's file as it was.
  const std::string system = test::spin_system_text(ab_system());
  test::write_bytes(tmp / "spin_system", system);
  const auto copy = tmp / "lines copy.lst";
  const auto svg_file = tmp / "ab.svg";
  // --trans asks for a copy of the line list at a path with a space in it; --plot draws the
  // calculated spectrum.
  const auto run = run_cli_binary(tmp, sim_args(tmp) + " --trans '" + copy.string() + "' --plot '" + svg_file.string() + "'");
  ASSERT_EQ(run.status, 0) << run.err;

  const auto want = ab_lines();
  // TRANS01 is the line list the run writes in the working folder.
  const auto lines = read_synthesis_lines(tmp / "TRANS01");
  ASSERT_EQ(lines.size(), want.size()) << test::read_text(tmp / "TRANS01");
  // Each calculated line matches the closed-form AB line within 0.001 Hz, in ascending order.
  for (std::size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(lines[k].hz, want[k].first, 1e-3) << k;
  // The --trans copy is byte for byte the line list.
  EXPECT_EQ(test::read_text(copy), test::read_text(tmp / "TRANS01"));
  EXPECT_EQ(test::read_text(tmp / "spin_system"), system) << "the user's file is the input, not rewritten";
  EXPECT_TRUE(std::filesystem::exists(tmp / "sim_out.txt"));

  EXPECT_EQ(summary_value(run.out, "Spin system:"), "Test system") << run.out;
  EXPECT_EQ(summary_value(run.out, "Transitions:"), "4") << run.out;
  EXPECT_EQ(summary_value(run.out, "Lines 1H:"), "4") << run.out;
  // No fit was asked for, so the summary has no RMS line and summary_value returns "".
  EXPECT_EQ(summary_value(run.out, "RMS:"), "") << "no fit was asked for";

  // The grid spans the lines with margins of several widths, several points to a width.
  const auto grid = drawn_grid(run.out);
  ASSERT_EQ(grid.lines, 4) << run.out;
  EXPECT_EQ(grid.shape, "lorentz");
  EXPECT_GT(grid.width, 0.0);
  // The grid's left edge lies at least five widths above the highest line, the right edge five
  // below the lowest.
  EXPECT_GE(grid.left, want.back().first + 5 * grid.width);
  EXPECT_LE(grid.right, want.front().first - 5 * grid.width);
  // points * width / span is the number of grid points per line width; at least four.
  EXPECT_GE(grid.points * grid.width / (grid.left - grid.right), 4.0);

  // One trace, the calculated one: four lines at their frequencies, the inner two the taller.
  const auto svg = test::read_text(svg_file);
  expect_whole_svg(svg);
  const auto traces = svg_polylines(svg);
  ASSERT_EQ(traces.size(), 1u) << svg.substr(0, 1000);
  const auto all = trace_shape(traces[0], 0.2);
  ASSERT_EQ(all.peaks.size(), 4u);
  // Page x grows as Hz falls, so the first peak from the left is the highest line, want[3]; 250
  // page units allow for the sampled trace.
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(all.peaks[k], page_x(grid, want[3 - k].first), 250.0) << k;
  // At 60 % of the height only the two inner lines, at 1.447 against 0.553, still stand above the
  // level.
  const auto tall = trace_shape(traces[0], 0.6);
  ASSERT_EQ(tall.peaks.size(), 2u);
  // The left one of the two inner peaks is the higher of them in Hz, want[2].
  EXPECT_NEAR(tall.peaks[0], page_x(grid, want[2].first), 250.0);
  const auto texts = svg_texts(svg);
  EXPECT_TRUE(has_text(texts, "Hz"));
  EXPECT_TRUE(has_text(texts, "Veltrosan 2.2: Test system"));
}

TEST(CliSim, DrawsTheCalculatedTraceAboveTheDataSet)
{
  test::TempDir tmp;
  const auto data = test::copy_shared_data("bruker/aspirin-1h", tmp.path()) / "1";
  // An aromatic AB pair of the 300 MHz spectrum.
  test::write_bytes(tmp / "spin_system", test::spin_system_text(ab_system(2100.0, 2160.0, 8.0)));
  const auto svg_file = tmp / "data.svg";
  const std::string data_args = " --data '" + (data / "fid").string() + "' --cmd efp --no-autosave --format bruker";
  // --width and --shape set the calculated lines; --data processes the data set with the given
  // words first.
  const auto run = run_cli_binary(tmp, sim_args(tmp) + data_args + " --width 1.5 --shape gauss --plot '" + svg_file.string() + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  // --no-autosave also holds when the data set is processed for sim.
  EXPECT_FALSE(std::filesystem::exists(data / "1D_real"));

  // The calculated spectrum lies on the processed spectrum's grid.
  test::TempDir info_dir;
  // A plain process run of the same data set gives the size the calculated spectrum must share.
  const auto processed = run_cli_binary(info_dir, "process '" + (data / "fid").string() + "' --cmd efp --no-autosave --format bruker --workdir '" +
                                                      info_dir.path().string() + "'");
  ASSERT_EQ(processed.status, 0) << processed.err;
  const auto grid = drawn_grid(run.out);
  // The calculated spectrum has as many points as the processed spectrum, i.e. it lies on that
  // spectrum's grid.
  EXPECT_EQ(std::to_string(grid.points), summary_value(processed.out, "SI:")) << run.out;
  EXPECT_EQ(grid.lines, 4);
  // The given width comes back exactly, so --width is not rounded.
  EXPECT_EQ(grid.width, 1.5);
  EXPECT_EQ(grid.shape, "gauss");

  const auto svg = test::read_text(svg_file);
  expect_whole_svg(svg);
  EXPECT_TRUE(has_text(svg_texts(svg), "PPM"));
  const auto traces = svg_polylines(svg);
  // Two polylines: the experimental trace is drawn first, the calculated one second.
  ASSERT_EQ(traces.size(), 2u) << "experimental, then calculated";
  const auto expt = trace_shape(traces[0], 0.5);
  const auto calc = trace_shape(traces[1], 0.5);
  // The calculated trace's base has a smaller page y than the experimental trace's highest point,
  // so it is drawn wholly above it.
  EXPECT_LT(calc.base, expt.top) << "the calculated base line stands above the tallest experimental line";
  ASSERT_FALSE(calc.peaks.empty());
  // Each calculated peak lies between the page x of 2175 Hz on the left and 2085 Hz on the right.
  for (double x : calc.peaks) {
    EXPECT_GT(x, page_x(grid, 2175.0));
    EXPECT_LT(x, page_x(grid, 2085.0));
  }
}

TEST(CliSim, FitPrintsTheParametersWithTheirErrors)
{
  test::TempDir tmp;
  // The starting values are off from those of the observed lines, so the fit has something to
  // move.
  auto system = ab_system(101.0, 119.0, 9.5);
  system.varied = {"v(A)", "v(B)", "j(A,B)"};
  std::string text = test::spin_system_text(system);
  // The first line of the text is replaced by two option lines that switch the fit on and
  // automatic assignment off.
  text.replace(0, text.find('\n'), "# optimize=yes\n# autoassign=no");
  test::write_bytes(tmp / "spin_system", text);
  // The lines of A = 100, B = 120, J = 10 Hz, observed a little off so that the fit keeps a
  // residual; transitions as the calculation numbers them (ascending: 4, 1, 3, 2).
  const auto want = ab_lines();
  // The calculation numbers the transitions 4, 1, 3, 2 in ascending frequency, so each observed
  // line is assigned to that number.
  const int number[] = {4, 1, 3, 2};
  const double noise[] = {0.02, -0.01, -0.01, 0.02};  // the two J spacings disagree
  std::string asn;
  for (std::size_t k = 0; k < 4; ++k)
    asn += std::to_string(want[k].first + noise[k]) + "   line=" + std::to_string(number[k]) + "\n";
  test::write_bytes(tmp / "asn_trans", asn + "\n");

  const auto run = run_cli_binary(tmp, sim_args(tmp));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(summary_value(run.out, "Assigned:"), "4") << run.out;
  EXPECT_NE(summary_value(run.out, "Fit ended:"), "") << run.out;
  EXPECT_GE(std::atoi(summary_value(run.out, "Iterations:").c_str()), 1);
  // The RMS must be above 0, since no parameter set fits all four lines, and below 0.05 Hz.
  const double rms = std::atof(summary_value(run.out, "RMS:").c_str());
  EXPECT_GT(rms, 0.0);
  EXPECT_LT(rms, 0.05);
  struct Expected {
    const char* name;
    double value;
  } expected[] = {{"shift(A)", 100.0}, {"shift(B)", 120.0}, {"J(A,B)", 10.0}};
  for (const auto& e : expected) {
    // Each fitted parameter is printed after two spaces as "NAME VALUE +/- ERROR".
    const auto at = run.out.find(std::string("  ") + e.name + " ");
    ASSERT_NE(at, std::string::npos) << e.name << " missing in\n" << run.out;
    double value = 0.0, error = 0.0;
    // The scan starts just after the name; both value and error must be read.
    ASSERT_EQ(std::sscanf(run.out.c_str() + at + 2 + std::strlen(e.name), " %lf +/- %lf", &value, &error), 2) << run.out;
    EXPECT_NEAR(value, e.value, 0.05) << e.name;
    EXPECT_GT(error, 0.0) << e.name;
    EXPECT_LT(error, 0.1) << e.name;
  }
  // The fit does not rewrite the user's spin system file.
  EXPECT_EQ(test::read_text(tmp / "spin_system"), text);
}

TEST(CliSim, FailuresExitNonZeroWithAMessage)
{
  const std::string ab = test::spin_system_text(ab_system());
  std::string unvaried = ab;
  unvaried.replace(0, unvaried.find('\n'), "# optimize=yes");
  struct Case {
    const char* name;
    // An empty text means no spin_system file is written for that case.
    std::string spin_system;  // empty: none
    std::string options;
    int status;
    const char* message;
  } cases[] = {
    {"no spin system", "", "", 1, "error: no spin system file "},
    {"unreadable spin system", std::string("\xff\x00garbage\n\n\x01\n", 13), "", 1, "error: Simulation returns an error\n"},
    {"fit with nothing to vary", unvaried, "", 1, "no parameters selected to optimize"},
    {"unknown shape", ab, " --shape square", 2, "--shape needs lorentz or gauss, not 'square'"},
    {"zero width", ab, " --width 0", 2, "--width needs a line width in Hz greater than 0, not '0'"},
    {"negative width", ab, " --width -1", 2, "--width needs a line width in Hz greater than 0"},
    {"a path", ab, " somewhere", 2, "sim takes no path"},
    {"process options", ab, " --pick", 2, "belong to process"},
    {"missing data set", ab, " --data '/nonexistent/1/fid'", 1, "error: cannot read the data set /nonexistent/1/fid\n"},
    {"unwritable copy", ab, " --trans '/nonexistent/folder/lines'", 1, "error: cannot copy the line list to /nonexistent/folder/lines"},
    {"dry run with a plot", ab, " --dry-run --plot x.svg", 2, "--dry-run calculates no spectrum"},
    {"dry run with a data set", ab, " --dry-run --data x/fid", 2, "--dry-run calculates no spectrum"},
    {"dry run without a spin system", "", " --dry-run", 1, "error: no spin system file "},
  };
  for (const auto& c : cases) {
    test::TempDir tmp;
    // An empty case writes no spin system file at all.
    if (!c.spin_system.empty()) test::write_bytes(tmp / "spin_system", c.spin_system);
    const auto run = run_cli_binary(tmp, sim_args(tmp) + c.options);
    // The status tells usage errors (2) from runtime failures (1) case by case.
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ":\n" << run.err;
  }
  // Options of sim belong to no other command.
  for (const char* options : {"info x --width 1", "info x --dry-run"}) {
    test::TempDir tmp;
    const auto run = run_cli_binary(tmp, options);
    EXPECT_EQ(run.status, 2) << options;
    EXPECT_NE(run.err.find("--data, --width, --shape, --trans, --dry-run, --dnmr, --mexico, --k12 and --grid belong to sim"),
              std::string::npos)
        << run.err;
  }
}

// Eleven protons, one group each: one group more than a spin system holds.
std::string eleven_groups()
{
  test::TestSystem big;
  // Groups H1 to H11 at 10 to 110 Hz, one proton each.
  for (int g = 1; g <= 11; ++g) big.groups.push_back({"H" + std::to_string(g), 10.0 * g});
  return test::spin_system_text(big);
}

// The eleventh group is refused with the limit and the line named, whether the run is whole or
// dry, and nothing is calculated.
TEST(CliSim, MoreThanTenGroupsAreRefused)
{
  // The same refusal is expected from a full run and from a dry run.
  for (const char* options : {"", " --dry-run"}) {
    SCOPED_TRACE(options);
    test::TempDir tmp;
    test::write_bytes(tmp / "spin_system", eleven_groups());
    const auto run = run_cli_binary(tmp, sim_args(tmp) + options);
    EXPECT_EQ(run.status, 1);
    // The message names the file, the line of the eleventh group with its text, and the limit of
    // 10.
    EXPECT_NE(run.err.find("error: Too many groups in spin system file " + (tmp / "spin_system").string() +
                           ":\n  line 16 \"1 110.000000 name=H11\" would be group 11, but a spin system holds at "
                           "most 10 groups.\n"),
              std::string::npos)
        << run.err;
    // Nothing goes to standard output, no line list is written and the input file is unchanged.
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(tmp / "TRANS01"));
    EXPECT_EQ(test::read_text(tmp / "spin_system"), eleven_groups());
  }
}

// Three equivalent protons A and a carbon X: the A3 group gives the subspectra of its composite
// spins 3/2 (weight 1) and 1/2 (weight 2); the two species split every inner M block in two.
TEST(CliSim, DryRunPrintsTheBlockStructureAndCalculatesNothing)
{
  test::TempDir tmp;
  test::TestSystem ax3;
  // Group A has three protons; group X is one carbon nucleus of the second species.
  ax3.groups = {{"A", 100.0, 3}, {"X", 500.0, 1, false, "13C"}};
  ax3.J[{1, 2}] = 130.0;
  const std::string system = test::spin_system_text(ax3);
  test::write_bytes(tmp / "spin_system", system);
  // --dry-run prints the sizes of the problem without calculating transitions.
  const auto run = run_cli_binary(tmp, sim_args(tmp) + " --dry-run");
  ASSERT_EQ(run.status, 0) << run.err;
  // 4 spins of 1/2 give 16 states; A3 splits into F = 3/2 (8 functions with X) and F = 1/2 (4
  // functions), 12 in all, and 8 + 2 x 4 = 16 with the weights; their M ranges hold 5 and 3
  // blocks, 8 in all.
  EXPECT_EQ(run.out,
            "Spin system:       Test system\n"
            "Dry run:           parameters and basis only; no transitions calculated, no line list written\n"
            "Groups:            1H: A; 13C: X\n"
            "Spin states:       16\n"
            "Subspectra:        2\n"
            "Basis functions:   12\n"
            "M blocks:          8\n"
            "Diagonal blocks:   12, the largest 1 x 1 (subspectrum 1, M = 2)\n"
            "Transitions (max): 1H 8, 13C 6\n"
            "Stores:            U3 12 doubles, E3 12 doubles\n"
            "\n"
            "Subspectra: weight, symmetry, functions, the composite spin F of each group (of each half\n"
            "of a pair group, as F1+F2), then the sizes of the M blocks from the highest M down, a block\n"
            "that splits by the M of each species written as its parts, 2+1:\n"
            "  1  weight 1, 8 functions, F A=3/2 X=1/2; M 2 to -2: 1 1+1 1+1 1+1 1\n"
            "  2  weight 2, 4 functions, F A=1/2 X=1/2; M 1 to -1: 1 1+1 1\n");
  // Nothing of the transition stage exists afterwards: no line list and no scratch file.
  EXPECT_FALSE(std::filesystem::exists(tmp / "TRANS01"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "scratch.1"));
  EXPECT_EQ(test::read_text(tmp / "spin_system"), system);
  const std::string report = test::read_text(tmp / "sim_out.txt");
  // The report in sim_out.txt ends with the dry-run notice.
  EXPECT_TRUE(report.ends_with("\n\n***  Dry run: parameters and basis only, no transitions calculated  ***\n")) << report;
  EXPECT_EQ(report.find("Transitions"), std::string::npos) << "the transition stage did not run";
}

// Checks the grid make_line_grid lays under a set of lines against its margin, density and size
// rules.
TEST(SimGrid, CoversTheLinesWithSeveralPointsToAWidth)
{
  struct Case {
    const char* name;
    std::vector<double> hz;
    double width;
    // Capped cases expect the largest size instead of the density rule.
    bool capped;  // the spread is too large for the cap of points
  } cases[] = {
    {"one line", {250.0}, 0.5, false},
    {"AB quartet", {93.8, 103.8, 116.2, 126.2}, 0.1, false},
    {"narrow lines", {0.0, 500.0}, 0.05, false},
    {"negative frequencies", {-40.0, -10.0}, 2.0, false},
    {"spread beyond the cap", {0.0, 1.0e6}, 0.01, true},
  };
  for (const auto& c : cases) {
    DataSet d;
    std::vector<SynthesisLine> lines;
    // Each test line has intensity 1; only its frequency matters for the grid.
    for (double hz : c.hz) lines.push_back({hz, 1.0, 1.0, 1});
    ASSERT_TRUE(make_line_grid(d, lines, c.width)) << c.name;
    const double low = *std::min_element(c.hz.begin(), c.hz.end());
    const double high = *std::max_element(c.hz.begin(), c.hz.end());
    // The right edge is the left edge minus SI - 1 steps.
    const double right = d.F2LeftHz - (d.F2Data.SI - 1) * d.F2HzPerPoint;
    // Both edges keep line_grid_margin_widths widths beyond the outermost lines; 1e-9 allows for
    // rounding.
    EXPECT_GE(d.F2LeftHz, high + line_grid_margin_widths * c.width - 1e-9) << c.name;
    EXPECT_LE(right, low - line_grid_margin_widths * c.width + 1e-9) << c.name;
    EXPECT_GE(d.F2Data.SI, line_grid_min_points) << c.name;
    // SI is a power of two: x & (x - 1) clears the lowest set bit and leaves zero only for a
    // single bit.
    EXPECT_EQ(d.F2Data.SI & (d.F2Data.SI - 1), 0) << c.name << ": " << d.F2Data.SI;
    // The sweep width in ppm times the frequency equals the span in Hz within one part in a
    // million.
    EXPECT_NEAR(d.F2Data.SW * d.F2Data.SFO1, d.F2LeftHz - right, 1e-6 * (d.F2LeftHz - right)) << c.name;
    if (c.capped) {
      EXPECT_EQ(d.F2Data.SI, line_grid_max_points) << c.name;
    } else {
      // The step is fine enough for line_grid_points_per_width points per width.
      EXPECT_LE(d.F2HzPerPoint, c.width / line_grid_points_per_width) << c.name;
      // Above the least count, no more than twice the points needed.
      if (d.F2Data.SI > line_grid_min_points) {
        // Above the smallest size, the step is more than half the needed one, so rounding to a
        // power of two at most doubles the points.
        EXPECT_GT(d.F2HzPerPoint, c.width / line_grid_points_per_width / 2.0 - 1e-12) << c.name;
      }
    }
  }
}

TEST(SimGrid, RefusesNoLinesOrNoWidth)
{
  const std::vector<SynthesisLine> one{{100.0, 1.0, 1.0, 1}};
  // No lines, zero, negative and NaN widths are each refused.
  for (const auto& [lines, width] : {std::pair{std::vector<SynthesisLine>{}, 1.0}, std::pair{one, 0.0},
                                     std::pair{one, -1.0}, std::pair{one, std::nan("")}}) {
    DataSet d;
    // A copy of the untouched DataSet shows that a refusal changes none of the grid fields.
    const DataSet before = d;
    EXPECT_FALSE(make_line_grid(d, lines, width)) << width;
    EXPECT_EQ(d.F2Data.SI, before.F2Data.SI);
    EXPECT_EQ(d.F2LeftHz, before.F2LeftHz);
    EXPECT_EQ(d.F2HzPerPoint, before.F2HzPerPoint);
  }
  // Lines at opposite ends of the double range give no finite span.
  DataSet d;
  // The two frequencies are finite, but their difference overflows to infinity, so there is no
  // finite span.
  const std::vector<SynthesisLine> apart{{-1.0e308, 1.0, 1.0, 1}, {1.0e308, 1.0, 1.0, 2}};
  EXPECT_FALSE(make_line_grid(d, apart, 1.0));
}

// The summary printed into a string.
std::string summary_text(const Workspace& ws)
{
  std::FILE* f = std::tmpfile();
  // When no temporary file can be made the result is empty, and the comparing test fails.
  if (f == nullptr) return {};
  print_sim_summary(ws, f);
  // The file is rewound so reading starts from what print_sim_summary wrote.
  std::rewind(f);
  std::string text;
  char buffer[512];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

// --- Processing parameters from the command line ---

struct ListedParam {
  std::string value, range, meaning;
  // Index on its line where the value was found; equal indices for all names mean the columns are
  // aligned.
  std::size_t value_column = 0;  // where the value starts on its line
};

// The lines of `params` after the heading, by name.
std::map<std::string, ListedParam> listed_params(const std::string& out)
{
  std::map<std::string, ListedParam> listed;
  std::istringstream lines(out);
  std::string line;
  // The first line is the heading and must begin with "name ".
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("name ", 0), 0u) << "a heading first: " << line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name;
    ListedParam p;
    // Name, value and range are single words; the rest of the line after white space is the
    // meaning.
    fields >> name >> p.value >> p.range;
    std::getline(fields >> std::ws, p.meaning);
    // The value is searched from the end of the name on, so a name containing the value's text
    // cannot be found instead.
    p.value_column = line.find(p.value, name.size());
    // emplace fails on a duplicate name, which is reported.
    EXPECT_TRUE(listed.emplace(name, p).second) << name << " listed twice";
  }
  return listed;
}

std::string params_args(const test::TempDir& tmp)
{
  return "params --workdir '" + tmp.path().string() + "'";
}

TEST(CliParams, ListsEveryParameterWithItsValueRangeAndMeaning)
{
  test::TempDir tmp;
  auto run = run_cli_binary(tmp, params_args(tmp));
  ASSERT_EQ(run.status, 0) << run.err;
  const auto listed = listed_params(run.out);
  // params lists each known parameter once: as many entries as processing_params has.
  EXPECT_EQ(listed.size(), processing_params().size()) << run.out;
  for (const auto& p : processing_params()) {
    const auto it = listed.find(p.name);
    ASSERT_NE(it, listed.end()) << p.name << " missing in\n" << run.out;
    EXPECT_EQ(it->second.range, param_range_text(p)) << p.name;
    EXPECT_EQ(it->second.meaning, p.meaning) << p.name;
    // Compared against the value column of the alphabetically first name, so all must match one
    // column.
    EXPECT_EQ(it->second.value_column, listed.begin()->second.value_column) << p.name << ": the columns are aligned";
    // Every start-up value can be given back unchanged, except the F1 sizes a 2D load sets.
    const std::string name = p.name;
    // f1.si and f1.lp.input are skipped: without a 2D load their listed values are not accepted
    // back.
    if (name == "f1.si" || name == "f1.lp.input") continue;
    // The listed start-up value is fed back with --param and must be accepted.
    const auto again = run_cli_binary(tmp, params_args(tmp) + " --param '" + name + "=" + it->second.value + "'");
    EXPECT_EQ(again.status, 0) << name << ": " << again.err;
  }

  // The names scripts rely on, with the start-up values and the choices they take.
  const std::map<std::string, std::pair<std::string, std::string>> fixed = {
    {"lb", {"0", "-100000..100000"}},
    {"gb", {"0", "0..1"}},
    {"si", {"16384", "0..1048576"}},
    {"phc0", {"0", "-1000..1000"}},
    {"phc1", {"0", "-10000..10000"}},
    {"wdw", {"none", "none|em|gm|sine|sine2|traf|trafs"}},
    {"ssb", {"0", "0..180"}},
    {"first_point", {"0.5", "0..10"}},
    {"os", {"off", "on|off"}},
    {"os.factor", {"1", "1..1024"}},
    {"lp.method", {"svd", "svd|burg"}},
    {"lp.type", {"complex", "complex|real"}},
    {"lp.coefficients", {"16", "0..128"}},
    {"lp.points", {"256", "0..16384"}},
    {"lp.reflect", {"off", "on|off"}},
    {"lp.input", {"64", "0..512"}},
    {"lp.cutoff", {"0.001", "0..1"}},
    {"lpb.input", {"64", "0..16384"}},
    {"lpb.coefficients", {"16", "0..128"}},
    {"lpb.points", {"8", "0..16384"}},
    {"hw.mask", {"extracted", "extracted|synthetic"}},
    {"hw.shape", {"lorentz", "lorentz|gauss"}},
    {"hw.peak", {"0", "-1000000..1000000"}},
    {"hw.width", {"20", "0..100000"}},
    {"hw.linewidth", {"1", "0.001..100000"}},
    {"hw.gain", {"0.03", "0.0001..1"}},
    {"hw.recon", {"0.1", "0.001..100000"}},
    {"hw.threshold", {"0.01", "0..1"}},
  };
  // Each fixed name lists the given start-up value and range.
  for (const auto& [name, want] : fixed) {
    const auto it = listed.find(name);
    ASSERT_NE(it, listed.end()) << name;
    EXPECT_EQ(it->second.value, want.first) << name;
    EXPECT_EQ(it->second.range, want.second) << name;
  }

  // With a data set: its own values, then --param over them.
  const auto fid = test::copy_shared_data("bruker/aspirin-1h", tmp.path()) / "1/fid";
  // Given a data set, the listing shows values from the data set, then applies --param on top; the
  // f2. prefix addresses the same parameter listed as wdw.
  run = run_cli_binary(tmp, params_args(tmp) + " '" + fid.string() + "' --format bruker --param phc1=-20.5 --param f2.wdw=traf");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto opened = listed_params(run.out);
  // Size, line broadening, zero-order phase and acquisition mode come from the data set's own
  // files.
  EXPECT_EQ(opened.at("si").value, "32768");
  EXPECT_EQ(opened.at("lb").value, "0.3");
  EXPECT_EQ(opened.at("phc0").value, "-106.2011");
  EXPECT_EQ(opened.at("acqmode").value, "dsp");
  // The --param values replace those of the data set.
  EXPECT_EQ(opened.at("phc1").value, "-20.5");
  EXPECT_EQ(opened.at("wdw").value, "traf");

  run = run_cli_binary(tmp, params_args(tmp) + " '" + (tmp / "nothing/fid").string() + "' --format bruker");
  // A data set that cannot be loaded lists nothing and exits 1.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
}

TEST(CliParams, ValuesAreCheckedAgainstTheRange)
{
  struct Case {
    const char* assignment;
    // "name value" as the listing shows it after the assignment is taken.
    const char* listed_as;  // name and value shown after it, or nullptr when refused
    const char* says;       // the usage error
  } cases[] = {
    {"lb=-100000", "lb -100000", nullptr},
    {"lb=+2.5", "lb 2.5", nullptr},
    {"f2.lb=4", "lb 4", nullptr},
    {"si=40000", "si 65536", nullptr},
    {"si=0", "si 64", nullptr},
    {"lp.coefficients=128", "lp.coefficients 128", nullptr},
    {"lp.method=Burg", "lp.method burg", nullptr},
    {"lp.reflect=on", "lp.reflect on", nullptr},
    {"hw.peak=-1234.5678", "hw.peak -1234.5678", nullptr},
    {"hw.mask=synthetic", "hw.mask synthetic", nullptr},
    {"f1.mc2=states-tppi", "f1.mc2 states-tppi", nullptr},
    {"f2.lp.mode=reverse", "f2.lp.mode reverse", nullptr},
    {"lb=100000.5", nullptr, "--param lb takes a number from -100000 to 100000, not '100000.5'"},
    {"lb=", nullptr, "--param lb takes a number from -100000 to 100000, not ''"},
    {"lb=3Hz", nullptr, "--param lb takes a number from -100000 to 100000, not '3Hz'"},
    {"lb=inf", nullptr, "--param lb takes a number"},
    {"gb=-0.1", nullptr, "--param gb takes a number from 0 to 1"},
    {"hw.gain=0", nullptr, "--param hw.gain takes a number from 0.0001 to 1"},
    {"lp.coefficients=129", nullptr, "--param lp.coefficients takes a whole number from 0 to 128, not '129'"},
    {"lp.coefficients=3.5", nullptr, "--param lp.coefficients takes a whole number from 0 to 128"},
    {"lp.method=qr", nullptr, "--param lp.method takes one of svd|burg, not 'qr'"},
    {"lp.reflect=yes", nullptr, "--param lp.reflect takes one of on|off"},
    {"f2.lp.mode=forward", nullptr, "--param f2.lp.mode takes one of off|reverse"},
    {"wdw=1", nullptr, "--param wdw takes one of none|em|gm|sine|sine2|traf|trafs"},
    {"nosuch=1", nullptr, "--param: unknown parameter 'nosuch'"},
    {"f2.nosuch=1", nullptr, "--param: unknown parameter 'f2.nosuch'"},
    {"LB=1", nullptr, "--param: unknown parameter 'LB'"},
    {"lb", nullptr, "--param needs NAME=VALUE, not 'lb'"},
    {"=3", nullptr, "--param needs NAME=VALUE"},
    {"lpb.coefficients=40", nullptr, "lpb.input (64) must be at least 2 x lpb.coefficients (40), that is 80"},
  };
  test::TempDir tmp;
  for (const auto& c : cases) {
    // Each case is one --param given to params without a data set.
    const auto run = run_cli_binary(tmp, params_args(tmp) + " --param '" + c.assignment + "'");
    if (c.listed_as) {
      ASSERT_EQ(run.status, 0) << c.assignment << ": " << run.err;
      // The name is the text before the first space of listed_as.
      const std::string name = std::string(c.listed_as).substr(0, std::string(c.listed_as).find(' '));
      // The listed value after the assignment may differ from the one given: "+2.5" is listed as
      // 2.5, si=40000 as 65536, si=0 as 64 and "Burg" as burg.
      EXPECT_EQ(name + " " + listed_params(run.out).at(name).value, c.listed_as);
    } else {
      // Refused values, unknown names and malformed assignments are all usage errors with status
      // 2.
      EXPECT_EQ(run.status, 2) << c.assignment;
      EXPECT_NE(run.err.find(c.says), std::string::npos) << c.assignment << ": " << run.err;
    }
  }
  // Backward LP fits enough values when both are raised together.
  const auto run = run_cli_binary(tmp, params_args(tmp) + " --param lpb.coefficients=40 --param lpb.input=80");
  EXPECT_EQ(run.status, 0) << run.err;

  // --param goes with the commands that open or list a data set.
  for (const char* command : {"info x", "example x", "sim"}) {
    const auto refused = run_cli_binary(tmp, std::string(command) + " --param lb=1 --workdir '" + tmp.path().string() + "'");
    EXPECT_EQ(refused.status, 2) << command;
    EXPECT_NE(refused.err.find("--param belongs to process, shell and params, and to sim with --data"), std::string::npos)
      << command << ": " << refused.err;
  }
}

TEST(CliParams, ApplyAfterOpeningAndBeforeTheCommandWords)
{
  // The largest point of the spectrum after the given options.
  auto largest = [](const std::string& options) {
    MeasureRun m;
    run_process(m, "--no-autosave " + options);
    EXPECT_EQ(m.status, 0) << options << ": " << m.err;
    const auto text = summary_value(m.out, "Largest point:");
    return text.substr(0, text.find(' '));
  };
  // ef alone uses the line broadening the data set brought.
  const auto with_procs = largest("--cmd ef");                  // LB 0.3 of the procs file
  const auto with_word = largest("--cmd 'lb 3; ef'");
  const auto with_param = largest("--param lb=3 --cmd ef");
  EXPECT_NE(with_word, with_procs) << "LB 3 broadens the tallest line";
  // --param lb=3 gives the same intensity as the word "lb 3", so it replaced the data set's value.
  EXPECT_EQ(with_param, with_word) << "--param overrides the value the data set brought";
  // Command words run after --param: "lb 0.3" in the words undoes --param lb=3.
  EXPECT_EQ(largest("--param lb=3 --cmd 'lb 0.3; ef'"), with_procs) << "the command words come after --param";

  // shell and sim --data take it as well.
  test::TempDir tmp;
  const auto data = test::copy_shared_data("bruker/aspirin-1h", tmp.path()) / "1";
  test::write_bytes(tmp / "commands.txt", "ef\n");
  // shell applies --param before reading its words from standard input.
  auto run = run_cli_binary(tmp, "shell '" + (data / "fid").string() + "' --param lb=3 --no-autosave --format bruker --workdir '" +
                                   tmp.path().string() + "' < '" + (tmp / "commands.txt").string() + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto shell_largest = summary_value(run.out, "Largest point:");
  // shell's largest point equals process's with the same --param.
  EXPECT_EQ(shell_largest.substr(0, shell_largest.find(' ')), with_param);

  test::write_bytes(tmp / "spin_system", test::spin_system_text(ab_system(2100.0, 2160.0, 8.0)));
  // sim with --data applies --param to the data set before its --cmd words.
  run = run_cli_binary(tmp, sim_args(tmp) + " --data '" + (data / "fid").string() +
                              "' --param si=8192 --cmd efp --no-autosave --format bruker");
  ASSERT_EQ(run.status, 0) << run.err;
  // The calculated grid takes the data set's size, here set to 8192 by --param.
  EXPECT_EQ(drawn_grid(run.out).points, 8192) << run.out;
}

TEST(SimSummary, NamesSpeciesAndParametersOfTheSystem)
{
  test::WorkspaceFixture f;
  // The summary is built straight from the workspace's simulation model, without running the
  // driver.
  SpinModel& m = f.ws.sim;
  m.title = "Mixed";
  SpinSystem& s = m.system();
  s.groups[1] = test::group("1", 100.0, "1H", 1, "HA");
  // Group 2 has no name, so the summary refers to it by its number.
  s.groups[2] = test::group("1", 300.0, "1H", 1, "");
  s.groups[3] = test::group("1", 50.0, "13C", 1, "C1");
  m.last_run.ok = true;
  m.last_run.transitions = 24;
  m.last_run.listed = {0, 12, 6};
  std::string text = summary_text(f.ws);
  // Without a fit, the summary is the four lines of title, transitions and line counts.
  EXPECT_EQ(text, "Spin system:       Mixed\nTransitions:       24\nLines 1H:          12\nLines 13C:         6\n");

  m.last_run.fitting = true;
  m.last_run.assigned = 9;
  m.last_run.grouped_rms = 0.0125;
  m.fitted.present = true;
  m.fitted.iterations = 7;
  m.fitted.rms = 0.0042;
  m.fitted.outcome = "Convergence achieved (RMS Limit)";
  m.fitted.shift[2] = 300.25;
  m.fitted.shift_error[2] = 0.0031;
  m.fitted.J[1][2] = 7.5;
  m.fitted.J_error[1][2] = 0.012;
  m.fitted.D[1][3] = -3.25;
  m.fitted.D_error[1][3] = 0.5;
  // Entries name a parameter kind with group numbers; the group-11 entry refers to a group the
  // system does not have.
  m.map.entries = {ParamMapEntry{}, {1, 2, 0, ParamKind::shift}, {2, 1, 2, ParamKind::j}, {3, 1, 3, ParamKind::d},
                   {4, 11, 0, ParamKind::shift}};  // an entry out of range is left out
  text = summary_text(f.ws);
  // Parameters print as shift(N), J(A,B) or D(A,B) using group names where given, with value and
  // error.
  for (const char* line : {"Assigned:          9\n", "RMS:               0.004200 Hz\n", "Grouped RMS:       0.012500 Hz\n",
                           "Iterations:        7\n", "Fit ended:         Convergence achieved (RMS Limit)\n",
                           "  shift(2)                     300.2500 +/- 0.0031\n",
                           "  J(HA,2)                        7.5000 +/- 0.0120\n",
                           "  D(HA,C1)                      -3.2500 +/- 0.5000\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "missing in\n" << text;
  // 4 header lines, 6 fit lines and 3 parameter lines; the out-of-range entry adds no line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4 + 6 + 3) << text;

  m.fitted.present = false;
  // Without fitted values the parameter block is replaced by a single "none fitted" line.
  EXPECT_NE(summary_text(f.ws).find("Parameters:        none fitted\n"), std::string::npos);
}

} // namespace
} // namespace vt

namespace vt {
namespace {

// The F1 and F2 ppm of the "2D peak:" summary line.
std::pair<double, double> peak_ppm(const std::string& out)
{
  const auto at = out.find("2D peak:");
  double f1 = 0.0, f2 = 0.0;
  // The scan starts at the "F1 " after the label, not at the label itself.
  if (at != std::string::npos) std::sscanf(out.c_str() + out.find("F1 ", at), "F1 %lf ppm, F2 %lf ppm", &f1, &f2);
  return {f1, f2};
}

TEST(Cli2d, BothOnTheCosyPutsThePeakOnTheDiagonalAndSavesTheMatrices)
{
  test::TempDir tmp;
  const auto dir = test::copy_shared_data("bruker/cyclosporin_cosy", tmp.path()) / "1";
  // The quoted ser path and the working folder, reused by every run in the test.
  const std::string ser = "'" + (dir / "ser").string() + "' --workdir '" + tmp.path().string() + "'";
  // --2d both transforms F2 and then F1 and autosaves the matrices.
  auto run = run_cli_binary(tmp, "process " + ser + " --2d both");
  ASSERT_EQ(run.status, 0) << run.err;
  // The matrices are 1024 by 1024, and their real and imaginary parts are stored.
  EXPECT_TRUE(has_line(run.out, "2D matrices:       1024 x 1024 (F1 x F2): RR IR")) << run.out;
  const auto [f1, f2] = peak_ppm(run.out);
  EXPECT_GT(f1, 0.5);
  // The peak lies on the diagonal: F1 and F2 within 0.02 ppm of each other.
  EXPECT_NEAR(f1, f2, 0.02) << run.out;
  EXPECT_NE(run.err.find("status: 2D Processing complete\nstatus: Processed data saved to disk\n"), std::string::npos)
    << run.err;
  // Not a terminal: no progress bar in the log.
  EXPECT_EQ(run.err.find("Processing Row"), std::string::npos);
  const std::string rr = test::read_text(dir / "2D_rr");
  // The saved matrix is 1024 x 1024 values of 4 bytes each.
  EXPECT_EQ(rr.size(), 1024u * 1024u * 4u);
  EXPECT_TRUE(std::filesystem::exists(dir / "2D_par"));

  // Reopened, the saved matrices come back with their peak and noise.
  run = run_cli_binary(tmp, "info " + ser);
  EXPECT_EQ(run.status, 0) << run.err;
  const auto peak_line = run.out.find("2D peak value:");
  EXPECT_NE(peak_line, std::string::npos) << run.out;
  EXPECT_NE(run.out.find("2D noise value:"), std::string::npos);

  // The stored parameters given on the command line give the same matrix; a cancelled magnitude
  // leaves it as it is, an accepted one changes it.
  struct Case {
    std::string args;
    bool same;
  } cases[] = {
    {"--2d both --param f1.mc2=0 --param f1.ph_mod=magnitude --param f2.ph_mod=none --param f1.wdw=sine "
     "--param wdw=sine --param f1.si=1024 --param si=1024",
     true},
    {"--2d 'both; magnitude' --no", true},
    {"--2d 'both; magnitude'", false},
    {"--2d both --param f1.fpc=1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    run = run_cli_binary(tmp, "process " + ser + " " + c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    // Each run rewrites 2D_rr, compared with the first run's bytes.
    EXPECT_EQ(test::read_text(dir / "2D_rr") == rr, c.same);
  }
}

// --threads changes how the 2D steps are run, never what they give.
TEST(Cli2d, ThreadsOptionLeavesTheMatricesAsTheyAre)
{
  test::TempDir tmp;
  const auto dir = test::copy_shared_data("bruker/cyclosporin_cosy", tmp.path()) / "1";
  const std::string ser = "'" + (dir / "ser").string() + "' --workdir '" + tmp.path().string() + "'";
  std::string reference;
  // 1, 3 and 0 threads must all give byte-identical matrices; 0 stands for one per core as the
  // error message below says.
  for (const char* threads : {"1", "3", "0"}) {
    SCOPED_TRACE(threads);
    const auto run = run_cli_binary(tmp, "process " + ser + " --2d 'both; magnitude' --threads " + threads);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string rr = test::read_text(dir / "2D_rr");
    ASSERT_EQ(rr.size(), 1024u * 1024u * 4u);
    // The first run's matrix is the reference for the rest.
    if (reference.empty()) reference = rr;
    EXPECT_TRUE(rr == reference);
  }
  // Negative, non-numeric, empty and trailing-text counts are usage errors naming the value given.
  for (const char* bad : {"-1", "two", "", "2x"}) {
    SCOPED_TRACE(bad);
    const auto run = run_cli_binary(tmp, "process " + ser + " --2d both --threads '" + bad + "'");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--threads needs a thread count of 0 (one per core) or more, not '" + std::string(bad) + "'"),
              std::string::npos)
      << run.err;
  }
  // --threads is refused for info.
  const auto run = run_cli_binary(tmp, "info " + ser + " --threads 2");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("--threads belongs to process"), std::string::npos) << run.err;
}

TEST(Cli2d, StepsAreCheckedAndNeedTwoDimensionalData)
{
  test::TempDir tmp;
  // An unknown step is refused before loading, and the message lists the accepted steps.
  auto run = run_cli_binary(tmp, "process x --2d 'both; fourier'");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("--2d: unknown step 'fourier' (f2, f1, both, phase-f2, phase-f1, magnitude, smooth, "
                         "sym-magnitude, sym-phase, abs-f1, abs-f2, drift-f1, drift-f2, hogwash-f1)"),
            std::string::npos)
    << run.err;
  const auto fid = test::copy_shared_data("bruker/aspirin-1h", tmp.path()) / "1/fid";
  // --2d on one-dimensional data fails after loading with status 1.
  run = run_cli_binary(tmp, "process '" + fid.string() + "' --workdir '" + tmp.path().string() + "' --2d f2");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("error: --2d needs a 2D data set (a Bruker ser file)"), std::string::npos) << run.err;
  // Phasing a single-quadrant result is refused, and the run says it failed.
  const auto ser = test::copy_shared_data("bruker/cyclosporin_cosy", tmp.path()) / "1/ser";
  // phase-f1 without a transform first has no processed data to work on and fails with status 1.
  run = run_cli_binary(tmp, "process '" + ser.string() + "' --workdir '" + tmp.path().string() + "' --2d 'phase-f1'");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("error: No processed data"), std::string::npos) << run.err;
}

// Post-processing steps follow the transform in the order given; the saved matrix is the
// symmetrized one.
TEST(Cli2d, PostProcessingStepsRunInOrderAndTheirResultIsSaved)
{
  test::TempDir tmp;
  const auto ser = test::copy_shared_data("bruker/cyclosporin_cosy", tmp.path()) / "1/ser";
  // Steps after the transform run in the order given.
  auto run = run_cli_binary(tmp, "process '" + ser.string() + "' --workdir '" + tmp.path().string() +
                                   "' --2d 'both; smooth; sym-magnitude'");
  ASSERT_EQ(run.status, 0) << run.err;
  // The status lines appear in this order on standard error.
  EXPECT_NE(run.err.find("status: 2D smoothing finished\nstatus: Processed data saved to disk\n"
                         "status: Sym (magnitude) finished\n"),
            std::string::npos)
    << run.err;
  // The saved matrix read back as little-endian 32-bit integers.
  const auto rr = test::read_int32_le(ser.parent_path() / "2D_rr");
  ASSERT_EQ(rr.size(), 1024u * 1024u);
  std::size_t asymmetric = 0;
  // Compares each element below the diagonal with its mirror; a single difference counts.
  for (std::size_t i = 0; i < 1024; ++i)
    for (std::size_t j = 0; j < i; ++j) asymmetric += rr[i * 1024 + j] != rr[j * 1024 + i];
  EXPECT_EQ(asymmetric, 0u);
}

// --xy on 2D data writes one row or column of the real matrix on that trace's own axis.
TEST(Cli2d, XyWritesARowOrAColumnOnItsOwnAxis)
{
  test::TempDir tmp;
  const auto ser = test::copy_shared_data("bruker/cyclosporin_cosy", tmp.path()) / "1/ser";
  const auto base = "process '" + ser.string() + "' --workdir '" + tmp.path().string() + "' --2d both";
  // Reads numbers pairwise until the first one that does not parse.
  const auto read_xy = [](const std::filesystem::path& path) {
    std::vector<std::pair<double, double>> out;
    std::istringstream in(test::read_text(path));
    for (double x, y; in >> x >> y;) out.emplace_back(x, y);
    return out;
  };
  // The pair with the largest intensity.
  const auto tallest = [](const std::vector<std::pair<double, double>>& xy) {
    return *std::max_element(xy.begin(), xy.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  };
  // The strongest point of the map lies on the diagonal at row and column 836, 505.43 Hz.
  const auto row = tmp / "row.xy";
  // --row picks one row of the real matrix; its x axis is F2 in Hz.
  auto run = run_cli_binary(tmp, base + " --xy '" + row.string() + "' --row 836");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto row_xy = read_xy(row);
  // The row has 1023 points: the whole row but its last point, as the 1D dump drops its last point
  // too.
  ASSERT_EQ(row_xy.size(), 1023u) << "the whole row but its last point";
  EXPECT_NEAR(tallest(row_xy).first, 505.43, 0.01);
  EXPECT_NEAR(tallest(row_xy).second, 270060.799, 0.001);

  // A column on the F1 axis, limited to the F1 region.
  const auto column = tmp / "column.xy";
  // --column picks a column on the F1 axis; --region-f1 limits it to 2 to 0.5 ppm.
  run = run_cli_binary(tmp, base + " --xy '" + column.string() + "' --column 836 --region-f1 2:0.5");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto column_xy = read_xy(column);
  ASSERT_FALSE(column_xy.empty());
  // The region cut the column to under 200 of its 1024 points.
  EXPECT_LT(column_xy.size(), 200u);
  // The first point is the one at or before the left limit, at most one F1 point (5.4 Hz) out.
  for (const auto& [x, y] : column_xy) {
    // With 500.13 MHz, 2 and 0.5 ppm are 1000.26 and 250.07 Hz; 5.5 Hz allows one F1 point beyond
    // each limit.
    EXPECT_LE(x, 2.0 * 500.13 + 5.5);
    EXPECT_GE(x, 0.5 * 500.13 - 5.5);
  }
  EXPECT_NEAR(tallest(column_xy).first, 505.43, 0.02);
  EXPECT_NEAR(tallest(column_xy).second, 270060.799, 0.001);

  struct Bad {
    const char* options;
    int status;
    const char* message;
  };
  // Each case checks status and message: --column 1024 is past the last index 1023 and fails after
  // loading, while the option errors are usage errors.
  for (const auto& c : {Bad{" --xy x.xy --column 1024", 1, "Column 1024 is outside the matrix (0 to 1023)"},
                        Bad{" --xy x.xy", 1, "--xy on 2D data needs --row R or --column C"},
                        Bad{" --row 3", 2, "--row and --column need --xy"},
                        Bad{" --xy x.xy --row 3 --column 4", 2, "either --row or --column"},
                        Bad{" --xy x.xy --row -1", 2, "--row needs a row or column number from 0"},
                        Bad{" --xy x.xy --row 2.5", 2, "--row needs a row or column number from 0"}}) {
    SCOPED_TRACE(c.options);
    run = run_cli_binary(tmp, base + c.options);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // A row of 1D data does not exist.
  const auto fid = test::copy_shared_data("bruker/aspirin-1h", tmp.path()) / "1/fid";
  // --row on 1D data fails after loading with status 1.
  run = run_cli_binary(tmp, "process '" + fid.string() + "' --workdir '" + tmp.path().string() +
                                "' --no-autosave --cmd efp --xy '" + (tmp / "y.xy").string() + "' --row 3");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("--row and --column pick a trace of 2D data"), std::string::npos) << run.err;
}

// How often an SVG file holds a text.
std::size_t occurrences(const std::string& text, const std::string& what)
{
  // Counts occurrences of `what`, stepping one character past each match, so overlapping matches
  // count too.
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Cli2d, PlotWritesTheContourPageOfTheDisplayedRegions)
{
  test::TempDir tmp;
  const auto dir = test::copy_shared_data("bruker/cyclosporin_cosy", tmp.path()) / "1";
  const std::string ser = "'" + (dir / "ser").string() + "' --no-autosave --workdir '" + tmp.path().string() + "'";
  // Contours of the whole transformed matrix, drawn with the default levels.
  auto run = run_cli_binary(tmp, "process " + ser + " --2d both --plot '" + (tmp / "full.svg").string() + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto full = test::read_text(tmp / "full.svg");
  // Both axes in ppm, 9 ppm to 0 ppm labelled on each; level 0 of the signed table is red.
  EXPECT_EQ(occurrences(full, ">PPM</text>"), 2u);
  // 9, 5 and 0 ppm are labelled once on each axis.
  for (const char* label : {">9.0</text>", ">5.0</text>", ">0.0</text>"}) EXPECT_EQ(occurrences(full, label), 2u) << label;
  EXPECT_GT(occurrences(full, "<polyline points=\"") , 20u);
  // Red lines belong to level 0 of the signed colour table.
  EXPECT_GT(occurrences(full, "stroke=\"#ff0000\""), 10u);
  EXPECT_NE(full.find(">F1:</text>"), std::string::npos);

  // A zoomed region with positive-only levels, every level and a lower floor.
  run = run_cli_binary(tmp, "process " + ser + " --2d both --region 4:0.5 --region-f1 4.5:0.5 --levels pos --fine "
                            "--floor 5000000 --plot '" + (tmp / "zoom.svg").string() + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto zoom = test::read_text(tmp / "zoom.svg");
  // 8 ppm lies outside both regions and gets no label.
  EXPECT_EQ(occurrences(zoom, ">8.0</text>"), 0u);
  EXPECT_EQ(occurrences(zoom, ">3.0</text>"), 2u);
  EXPECT_EQ(occurrences(zoom, ">4.0</text>"), 1u) << "4 ppm is the F2 edge, inside the F1 region";
  EXPECT_GT(occurrences(zoom, "stroke=\"#ff00ff\""), 10u) << "level 0 of the positive-only table";
  EXPECT_GT(occurrences(zoom, "stroke=\"#9600ff\""), 0u) << "level 1, traced with --fine";
  // The lower floor and --fine draw more lines than the default page.
  EXPECT_GT(occurrences(zoom, "<polyline points=\""), occurrences(full, "<polyline points=\""));

  // The contour options belong to 2D data.
  const auto fid = test::copy_shared_data("bruker/aspirin-1h", tmp.path()) / "1/fid";
  // --fine on 1D data is refused after loading with status 1.
  run = run_cli_binary(tmp, "process '" + fid.string() + "' --cmd efp --no-autosave --workdir '" + tmp.path().string() +
                              "' --fine --plot '" + (tmp / "one.svg").string() + "'");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("error: --region-f1, --levels, --fine, --image and --floor work on 2D data only"),
            std::string::npos)
      << run.err;
}

TEST(ConsolePlatform, ProgressBarOnlyWhenAskedForAndRedrawnInPlace)
{
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // Both platforms write to the same temporary file; the first is never asked for a progress bar.
  ConsolePlatform quiet(true, f);
  quiet.progress_2d("Processing Row: 1 of 4", 1, 4);
  ConsolePlatform bar(true, f);
  bar.set_progress_bar(true);
  // Rows 1 to 4 of 4 redraw the bar in place, each beginning with a carriage return.
  for (int i = 1; i <= 4; ++i) bar.progress_2d("Processing Row: " + std::to_string(i) + " of 4", i, 4);
  // A message with a total of 0 ends the bar line and is printed on a line of its own.
  bar.progress_2d("Saving processed data to disk", 4, 0);
  std::rewind(f);
  std::string text(4096, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), f));
  std::fclose(f);
  // The file starts with a carriage return, so the quiet platform wrote nothing before the bar.
  EXPECT_EQ(text.find('\r'), 0u) << text;  // nothing from the quiet one
  EXPECT_NE(text.find("\rProcessing Row: 2 of 4"), std::string::npos);
  // The bar is 30 characters wide: at row 2 of 4 half, 15 marks and 15 spaces.
  EXPECT_NE(text.find("[###############               ]"), std::string::npos) << text;
  // The last row shows a full bar, then a newline before the final message.
  EXPECT_NE(text.find("\rProcessing Row: 4 of 4               [##############################]\nSaving processed data to disk\n"),
            std::string::npos)
    << text;
}

TEST(CliJcamp, OpensTransformsAndExportsJcampDxAtBothResolutions)
{
  test::TempDir tmp;
  const auto fid = tmp / "aspirin.fid.dx";
  // The JCAMP-DX file is copied under a new name in the temporary folder.
  std::filesystem::copy_file(test::shared_data("jcamp/aspirin-1h.fid.dx"), fid);
  const auto full = tmp / "full.dx";
  const auto short16 = tmp / "short.dx";
  // --jdx exports the processed spectrum; --jdx-full writes it at full resolution.
  auto run = run_cli_binary(tmp, "process '" + fid.string() + "' --format jcamp --cmd efp --no-autosave --pick --jdx '" +
                                     full.string() + "' --jdx-full --workdir '" + tmp.path().string() + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  // The reader reports the 8192 points it read.
  EXPECT_NE(run.err.find("points read = 8192"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("2.2936     1.000000"), std::string::npos) << run.out;  // the acetyl line
  // The whole "Largest point:" line, compared with the re-read export below.
  const auto largest = run.out.substr(run.out.find("Largest point:"), run.out.find('\n', run.out.find("Largest point:")) -
                                                                          run.out.find("Largest point:"));
  // Re-reading the full export gives the same largest-point line, integers included; it is
  // exported again without --jdx-full.
  run = run_cli_binary(tmp, "process '" + full.string() + "' --format jcamp --no-autosave --jdx '" + short16.string() +
                                "' --workdir '" + tmp.path().string() + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(largest), std::string::npos) << largest << "\n" << run.out;  // the same integers back
  run = run_cli_binary(tmp, "process '" + short16.string() + "' --format jcamp --no-autosave --workdir '" +
                                tmp.path().string() + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  // The short export is scaled so its tallest point reads 32760, at the same index as before.
  EXPECT_NE(run.out.find("Largest point:     32760 at index 27074"), std::string::npos) << run.out;

  // --jdx-full without --jdx is a usage error.
  run = run_cli_binary(tmp, "process '" + fid.string() + "' --format jcamp --jdx-full");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("--jdx-full needs --jdx"), std::string::npos) << run.err;
  // --jdx is refused for info.
  run = run_cli_binary(tmp, "info '" + fid.string() + "' --format jcamp --jdx x.dx");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("--jdx belongs to process"), std::string::npos) << run.err;
}

} // namespace
} // namespace vt

namespace vt {
namespace {

// Two one-nucleus configurations, A at 100 Hz and B at 0 Hz, in the dynamic-NMR keys.
constexpr const char* two_site_system =
  "# optimize=no\n\ntwo-site exchange\n\nspecies=A\n1  100.000000  name=a\n\nspecies=B\n1  0.000000  name=b\n\n\n\n\n"
  "##$T2= 1.000000\n##$RC[1][2]= 5.000000\n##$RC[1][3]= 0.000000\n##$RC[2][3]= 0.000000\n##$MU= 0\n##$NCONFIG= 2\n"
  "##$PVEC2= 1 0 0 0 0\n##$POP[1]= 0.500000\n##$POP[2]= 0.500000\n##$POP[3]= 0.000000\n\n";

// The settings of run_cli_binary with a scratch folder whose name needs quoting in a shell.
std::filesystem::path odd_scratch(const test::TempDir& tmp)
{
  // The scratch folder's name contains a semicolon, a single quote and double quotes.
  const auto scratch = tmp / "scratch; it's \"odd\"";
  // run_cli_binary always passes this settings.ini, so the runs use that scratch folder.
  test::write_bytes(tmp / "settings.ini", "[Preferences]\nScratch Folder=" + scratch.string() + "\n");
  return scratch;
}

// Reads number pairs until the first value that does not parse, unlike xy_pairs which skips a bad
// line.
std::vector<std::pair<double, double>> xy_points(const std::filesystem::path& path)
{
  std::vector<std::pair<double, double>> out;
  std::istringstream in(test::read_text(path));
  double x = 0.0, y = 0.0;
  while (in >> x >> y) out.push_back({x, y});
  return out;
}

// The closed-form two-site line shape (equal populations, T2 1 s), tallest point 1.
std::vector<double> bloch_mcconnell(const std::vector<std::pair<double, double>>& points, double k)
{
  const double two_pi = 2.0 * 3.14159265358979323846;
  std::vector<double> out;
  for (const auto& [x, y] : points) {
    const std::complex<double> a(1.0 + k, two_pi * (x - 100.0)), b(1.0 + k, two_pi * x);
    // With k = 0 this reduces to Re(0.5/a + 0.5/b): two Lorentzian lines at 100 and 0 Hz.
    out.push_back((((b + k) * 0.5 + (a + k) * 0.5) / (a * b - k * k)).real());
  }
  const double top = *std::max_element(out.begin(), out.end());
  // Scaling by the tallest point makes the shape comparable with the program's normalized output.
  for (double& v : out) v /= top;
  return out;
}

TEST(CliDynamic, TwoSiteExchangeRunsThroughDnmr3AndMexico)
{
  test::TempDir tmp;
  const auto scratch = odd_scratch(tmp);
  test::write_bytes(tmp / "spin_system", two_site_system);
  for (const char* program : {"--dnmr", "--mexico"}) {
    SCOPED_TRACE(program);
    // program + 2 drops the leading "--", so the dumps are named "dnmr k.xy" and "mexico k.xy".
    const auto xy = tmp / (std::string(program + 2) + " k.xy");
    // --grid LEFT:RIGHT:POINTS asks for 2001 points from 300 to -200 Hz, a step of 0.25 Hz.
    const auto run = run_cli_binary(tmp, sim_args(tmp) + " " + program + " --k12 222 --grid 300:-200:2001 --xy '" +
                                           xy.string() + "' --plot '" + (tmp / "k.svg").string() + "'");
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_NE(run.out.find("simulation: 2001 points from 300.0000 to -200.0000 Hz, K(1,2) = 222 1/s"), std::string::npos)
        << run.out;
    const auto points = xy_points(xy);
    ASSERT_EQ(points.size(), 2001u);
    EXPECT_DOUBLE_EQ(points.front().first, 300.0);
    EXPECT_DOUBLE_EQ(points.back().first, -200.0);
    const auto want = bloch_mcconnell(points, 222.0);
    // Each point must match the closed form within 1e-5 of the top.
    for (std::size_t i = 0; i < points.size(); ++i) ASSERT_NEAR(points[i].second, want[i], 1e-5) << points[i].first;
    EXPECT_TRUE(std::filesystem::exists(tmp / "k.svg"));
  }
  // The user's file is the input, not rewritten; the input files are regenerated in the scratch
  // folder with the rate of the command line.
  EXPECT_EQ(test::read_text(tmp / "spin_system"), two_site_system);
  // The input files generated in the scratch folder carry the command line's rate 222, not the
  // file's 5.
  EXPECT_NE(test::read_text(scratch / "dnmr.mch").find("\n1.000000 \n222.000000 \n"), std::string::npos);
  EXPECT_NE(test::read_text(scratch / "mexico.mch").find("#rate constant\n222.000000\n"), std::string::npos);
}

TEST(CliDynamic, WithADataSetPrintsTheComparison)
{
  test::TempDir tmp;
  odd_scratch(tmp);
  const auto data = test::copy_shared_data("bruker/aspirin-1h", tmp.path()) / "1";
  std::string system = two_site_system;
  // Both sites move into the aspirin spectrum; each replacement covers the same number of
  // characters it adds, or one more.
  system.replace(system.find("100.000000"), 10, "2100.00000");
  system.replace(system.find("  0.000000"), 10, "  2160.0000");
  test::write_bytes(tmp / "spin_system", system);
  const auto run = run_cli_binary(tmp, sim_args(tmp) + " --dnmr --data '" + (data / "fid").string() +
                                         "' --cmd efp --no-autosave --format bruker --xy '" + (tmp / "d.xy").string() + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  std::smatch m;
  // The comparison prints chi squared and RMS; the RMS must be positive.
  ASSERT_TRUE(std::regex_search(run.out, m, std::regex("chi squared = ([0-9.]+)   RMS = ([0-9.]+)\n"))) << run.out;
  EXPECT_GT(std::stod(m[2]), 0.0);
  // The calculated trace lies on the data set's own grid, its tallest point between the sites.
  const auto points = xy_points(tmp / "d.xy");
  ASSERT_GT(points.size(), 1000u);
  const auto top = std::max_element(points.begin(), points.end(), [](auto& a, auto& b) { return a.second < b.second; });
  // The tallest calculated point lies between the two sites, near 2100 and 2160 Hz.
  EXPECT_GT(top->first, 2090.0);
  EXPECT_LT(top->first, 2170.0);
}

TEST(CliDynamic, RefusalsAndUsageErrors)
{
  std::string zero_pvec = two_site_system;
  // The 11 characters up to the first value of PVEC2 are replaced so that value becomes 0.
  zero_pvec.replace(zero_pvec.find("##$PVEC2= 1"), 11, "##$PVEC2= 0");
  struct Case {
    const char* name;
    std::string system;
    std::string options;
    int status;
    const char* message;
  } cases[] = {
    {"rate without a program", two_site_system, " --k12 5", 2, "--k12 needs --dnmr or --mexico"},
    {"negative rate", two_site_system, " --dnmr --k12 -5", 2, "--k12 needs a rate constant from 0 to 1e7"},
    {"grid the wrong way round", two_site_system, " --dnmr --grid -200:300:100", 2, "--grid needs LEFT_HZ:RIGHT_HZ:POINTS"},
    {"grid of one point", two_site_system, " --dnmr --grid 300:-200:1", 2, "--grid needs LEFT_HZ:RIGHT_HZ:POINTS"},
    {"grid with a data set", two_site_system, " --dnmr --grid 3:1:10 --data x/fid", 2, "--grid is for a run without --data"},
    {"both programs", two_site_system, " --dnmr --mexico", 2, "--dnmr and --mexico exclude each other"},
    {"dry run", two_site_system, " --dnmr --dry-run", 2, "--dry-run calculates no spectrum"},
    {"MEXICO without a permutation vector", zero_pvec, " --mexico", 1, "ie[2][1] cannot be 0"},
    {"no spin system", "", " --dnmr", 1, "error: no spin system file "},
  };
  for (const auto& c : cases) {
    test::TempDir tmp;
    // Every case gets its own folder with the odd scratch folder in its settings.
    odd_scratch(tmp);
    // An empty system text writes no spin system file.
    if (!c.system.empty()) test::write_bytes(tmp / "spin_system", c.system);
    const auto run = run_cli_binary(tmp, sim_args(tmp) + c.options);
    // Usage errors exit 2; a refusal by the program or a missing file exits 1.
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ":\n" << run.err;
  }
}

} // namespace
} // namespace vt
