#include "shell/cli.h"
#include "shell/console_platform.h"
#include "support/recording_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>
#include <sys/wait.h>

namespace vt {
namespace {

struct Run {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the installed command-line driver with its own settings file and working folder.
Run run_cli_binary(const test::TempDir& tmp, const std::string& args)
{
  const auto err_file = tmp / "stderr.txt";
  const std::string command = std::string("'") + VT_CLI_PATH + "' " + args + " --settings '" + (tmp / "settings.ini").string() +
                              "' 2>'" + err_file.string() + "'";
  Run run;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer;
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = test::read_text(err_file);
  return run;
}

bool has_line(const std::string& text, const std::string& line)
{
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(CliInfo, RealOneAndTwoDimensionalData)
{
  test::TempDir tmp;
  const auto fid = test::copy_shared_data("bruker/aspirin-1h", tmp.path()) / "1/fid";
  auto run = run_cli_binary(tmp, "info '" + fid.string() + "' --workdir '" + tmp.path().string() + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(has_line(run.out, "Data Type: XwinNMR 1D,   Sim Type: NUMMRIT/DOR")) << run.out;
  EXPECT_TRUE(has_line(run.out, "Program mode:  1D"));
  EXPECT_NE(run.out.find("Raw FID:       16384 values (int32)"), std::string::npos) << run.out;

  const auto ser = test::copy_shared_data("bruker/cyclosporin_cosy", tmp.path()) / "1/ser";
  run = run_cli_binary(tmp, "info '" + ser.string() + "' --workdir '" + tmp.path().string() + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(has_line(run.out, "Data Type: XwinNMR 2D,   Sim Type: NUMMRIT/DOR")) << run.out;
  EXPECT_TRUE(has_line(run.out, "Title:         COSY Cyclosporin"));
  EXPECT_NE(run.out.find("Raw rows:      128 x 2048 values (int32)"), std::string::npos) << run.out;
}

TEST(CliInfo, FailuresAndUsage)
{
  test::TempDir tmp;
  auto run = run_cli_binary(tmp, "info '" + (tmp / "nothing/fid").string() + "' --workdir '" + tmp.path().string() + "'");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("message: Cannot read 'fid'\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("error: Could not load requested NMR data set\n"), std::string::npos) << run.err;

  run = run_cli_binary(tmp, "info x --format bogus");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("unknown format bogus"), std::string::npos);
  run = run_cli_binary(tmp, "frobnicate x");
  EXPECT_EQ(run.status, 2);
  run = run_cli_binary(tmp, "--help");
  EXPECT_EQ(run.status, 0);
  for (const char* option : {"--format", "--workdir", "--settings", "--no", "example DIR", "process PATH", "shell PATH", "--cmd",
                             "--no-autosave", "--calibrate", "--pick", "--region", "--peaks", "--integrate", "--integral-ref",
                             "--integrals"})
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

TEST(CliInfo, FormatOptionOverridesTheSetting)
{
  test::TempDir tmp;
  test::write_bytes(tmp / "settings.ini", "[Preferences]\nData Format=3\n");
  const auto fid = test::copy_shared_data("bruker/aspirin-1h", tmp.path()) / "1/fid";
  auto run = run_cli_binary(tmp, "info '" + fid.string() + "' --workdir '" + tmp.path().string() + "'");
  EXPECT_EQ(run.status, 1) << "Varian is the stored format and has no reader in this build";
  EXPECT_TRUE(has_line(run.out, "Data Type: VARIAN 1D,   Sim Type: NUMMRIT/DOR"));
  run = run_cli_binary(tmp, "info '" + fid.string() + "' --format bruker --workdir '" + tmp.path().string() + "'");
  EXPECT_EQ(run.status, 0) << run.err;
}

// The value printed after a summary label, or "" when the label is missing.
std::string summary_value(const std::string& out, const std::string& label)
{
  const auto at = ("\n" + out).find("\n" + label);
  if (at == std::string::npos) return {};
  auto start = at + label.size();
  while (start < out.size() && out[start] == ' ') ++start;
  return out.substr(start, out.find('\n', start) - start);
}

TEST(CliProcess, RunsCommandWordsAndWritesTheProcessedData)
{
  test::TempDir tmp;
  const auto copy = test::copy_shared_data("bruker/aspirin-1h", tmp.path());
  const auto args = " --format bruker --workdir '" + tmp.path().string() + "'";
  auto run = run_cli_binary(tmp, "process '" + (copy / "1/fid").string() + "' --cmd efp" + args);
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* label : {"SI:", "PHC0 (F2Data):", "PHC1 (F2Data):", "Transform divisor:", "Largest point:", "Status:"})
    EXPECT_NE(summary_value(run.out, label), "") << label << " missing in\n" << run.out;
  EXPECT_EQ(summary_value(run.out, "Status:"), "Processed data saved to disk");
  EXPECT_NE(run.err.find("status: EM + FT + PK complete\n"), std::string::npos) << run.err;
  EXPECT_NE(summary_value(run.out, "Largest point:").find(" ppm"), std::string::npos) << run.out;
  for (const char* name : {"1D_par", "1D_real", "1D_imag"})
    EXPECT_TRUE(std::filesystem::exists(copy / "1" / name)) << name;

  // Reopening with Auto Load shows the saved spectrum, not the raw FID, and rewrites nothing.
  const auto real_before = test::read_text(copy / "1/1D_real");
  const auto largest = summary_value(run.out, "Largest point:");
  run = run_cli_binary(tmp, "process '" + (copy / "1/fid").string() + "'" + args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(summary_value(run.out, "Largest point:"), largest);
  EXPECT_EQ(test::read_text(copy / "1/1D_real"), real_before);

  // Parameter words take effect in the transform that follows; --no-autosave writes nothing.
  test::TempDir tmp2;
  const auto copy2 = test::copy_shared_data("bruker/aspirin-1h", tmp2.path());
  run = run_cli_binary(tmp2, "process '" + (copy2 / "1/fid").string() + "' --cmd 'lb 0.3; si 40000' --cmd 'ef;pk' --no-autosave" + args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(summary_value(run.out, "SI:"), "65536") << run.out;
  EXPECT_EQ(summary_value(run.out, "Status:"), "Phase correction complete") << run.out;
  EXPECT_FALSE(std::filesystem::exists(copy2 / "1/1D_real"));
}

TEST(CliProcess, FailuresAndUnavailableWords)
{
  test::TempDir tmp;
  auto run = run_cli_binary(tmp, "process '" + (tmp / "nothing/fid").string() + "' --cmd efp --workdir '" + tmp.path().string() + "'");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "") << "nothing is processed when the load fails";
  EXPECT_NE(run.err.find("error: Could not load requested NMR data set\n"), std::string::npos) << run.err;

  run = run_cli_binary(tmp, "info x --cmd efp");
  EXPECT_EQ(run.status, 2);
  run = run_cli_binary(tmp, "process x --cmd");
  EXPECT_EQ(run.status, 2);

  const auto fid = test::copy_shared_data("bruker/aspirin-1h", tmp.path()) / "1/fid";
  run = run_cli_binary(tmp, "process '" + fid.string() + "' --cmd 'sim; FT' --no-autosave --format bruker --workdir '" +
                                tmp.path().string() + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("status: Run NUMMRIT Simulation is not available in this build\n"), std::string::npos) << run.err;
  EXPECT_EQ(summary_value(run.out, "Status:"), "Unknown Command!");
}

TEST(CliShell, ReadsCommandLinesFromStandardInput)
{
  test::TempDir tmp;
  const auto copy = test::copy_shared_data("bruker/aspirin-1h", tmp.path());
  test::write_bytes(tmp / "commands.txt", "lb=1\r\n\nsi 2000\nem\nft\npk");  // CR LF, a blank line, no final newline
  const auto run = run_cli_binary(tmp, "shell '" + (copy / "1/fid").string() + "' --no-autosave --format bruker --workdir '" +
                                           tmp.path().string() + "' < '" + (tmp / "commands.txt").string() + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string expected_status = "status: EM complete\nstatus: FT complete\n";
  EXPECT_NE(run.err.find(expected_status), std::string::npos) << run.err;
  EXPECT_EQ(summary_value(run.out, "SI:"), "2048") << run.out;
  EXPECT_EQ(summary_value(run.out, "Status:"), "Phase correction complete") << "the last line has no newline";
  EXPECT_FALSE(std::filesystem::exists(copy / "1/1D_real"));
}

// The ppm column of a peak or integral list file (the third column of each numbered line; the
// start ppm of an integral line), or of the peak lines that follow "Peaks:" on stdout (second column).
std::vector<double> list_column(const std::string& text, int column, const std::string& after = {})
{
  std::vector<double> out;
  std::size_t pos = after.empty() ? 0 : text.find("\n" + after);
  if (pos == std::string::npos) return out;
  std::istringstream lines(text.substr(pos));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    int number = 0;
    if (!(fields >> number)) continue;
    double value = 0.0;
    for (int k = 1; k < column && (fields >> value); ++k) {
    }
    if (fields) out.push_back(value);
  }
  return out;
}

// The field of an integ.lst line whose start ppm is `start` (columns: #, start Hz, start ppm,
// stop Hz, stop ppm, scaled, raw).
double scaled_integral(const std::string& list, const std::string& start_ppm)
{
  std::istringstream lines(list);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string f[7];
    for (auto& x : f) fields >> x;
    if (fields && f[2] == start_ppm) return std::stod(f[5]);
  }
  ADD_FAILURE() << "no region starting at " << start_ppm << " in\n" << list;
  return 0.0;
}

struct MeasureRun : Run {
  test::TempDir tmp;
  std::filesystem::path data;  // the copy's experiment folder
};

// process on a fresh copy of the aspirin data set (Bruker, working folder in the copy's folder).
void run_process(MeasureRun& m, const std::string& options)
{
  m.data = test::copy_shared_data("bruker/aspirin-1h", m.tmp.path()) / "1";
  static_cast<Run&>(m) = run_cli_binary(m.tmp, "process '" + (m.data / "fid").string() + "' --format bruker --workdir '" +
                                                   m.tmp.path().string() + "' " + options);
}

TEST(CliMeasure, PicksPeaksInTheRegionAndWritesTheList)
{
  MeasureRun region;
  const auto file = region.tmp / "picked.lst";
  run_process(region, "--cmd efp --pick --region 8.5:6.5 --no-autosave --peaks '" + file.string() + "'");
  ASSERT_EQ(region.status, 0) << region.err;
  const auto listed = list_column(test::read_text(file), 3);
  ASSERT_GE(listed.size(), 4u) << test::read_text(file);
  for (double ppm : listed) {
    EXPECT_LE(ppm, 8.5);
    EXPECT_GE(ppm, 6.5);
  }
  EXPECT_NE(region.err.find("info: total picked peaks = " + std::to_string(listed.size()) + "\n"), std::string::npos)
    << region.err;
  // stdout shows the same peaks after the summary.
  EXPECT_EQ(summary_value(region.out, "Peaks:"), std::to_string(listed.size())) << region.out;
  const auto printed = list_column(region.out, 2, "Peaks:");
  ASSERT_EQ(printed.size(), listed.size()) << region.out;
  for (std::size_t k = 0; k < printed.size(); ++k) EXPECT_NEAR(printed[k], listed[k], 1e-4);

  // Without a region the whole spectrum is searched: the tallest line (2.29 ppm) is found too.
  MeasureRun whole;
  run_process(whole, "--cmd efp --pick --no-autosave");
  ASSERT_EQ(whole.status, 0) << whole.err;
  const auto all = list_column(whole.out, 2, "Peaks:");
  EXPECT_GT(all.size(), listed.size());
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
  EXPECT_DOUBLE_EQ(scaled_integral(list, "7.700"), 1.0);
  const double other = scaled_integral(list, "8.200");
  EXPECT_GT(other, 0.1);
  EXPECT_NE(other, 1.0);
  EXPECT_NE(plain.out.find("Integrals:"), std::string::npos) << plain.out;
  // Auto Save is on (the default): the regions are kept beside the data.
  const auto kept = test::read_text(plain.data / "1D_integ");
  EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 2) << kept;

  MeasureRun scaled;
  run_process(scaled, "--cmd efp --integrate 7.7:7.4,8.2:7.9 --integral-ref 3 --no-autosave --integrals '" +
                        (scaled.tmp / "integrals.lst").string() + "'");
  ASSERT_EQ(scaled.status, 0) << scaled.err;
  const auto list3 = test::read_text(scaled.tmp / "integrals.lst");
  EXPECT_DOUBLE_EQ(scaled_integral(list3, "7.700"), 3.0);
  EXPECT_NEAR(scaled_integral(list3, "8.200"), 3.0 * other, 3e-4);
  EXPECT_FALSE(std::filesystem::exists(scaled.data / "1D_integ"));
}

TEST(CliMeasure, CalibrationMovesTheTallestLine)
{
  MeasureRun before;
  run_process(before, "--cmd efp --no-autosave");
  ASSERT_EQ(before.status, 0) << before.err;
  // "Largest point:     VALUE at index I, HZ Hz, PPM ppm"
  const auto largest = summary_value(before.out, "Largest point:");
  const auto comma = largest.rfind(", ");
  ASSERT_NE(comma, std::string::npos) << largest;
  const std::string measured = largest.substr(comma + 2, largest.size() - comma - 6);
  const std::string index = largest.substr(0, largest.find(','));

  MeasureRun after;
  run_process(after, "--cmd efp --no-autosave --calibrate " + measured + "=5.125 --pick --region 5.2:5.05");
  ASSERT_EQ(after.status, 0) << after.err;
  const auto moved = summary_value(after.out, "Largest point:");
  EXPECT_EQ(moved.substr(0, moved.find(',')), index) << "the same point, on a new axis";
  EXPECT_NEAR(std::stod(moved.substr(moved.rfind(", ") + 2)), 5.125, 2e-4) << moved;
  // Picking reads its region on the calibrated axis.
  const auto peaks = list_column(after.out, 2, "Peaks:");
  EXPECT_TRUE(std::any_of(peaks.begin(), peaks.end(), [](double ppm) { return std::abs(ppm - 5.125) < 0.005; })) << after.out;
}

TEST(CliMeasure, BadOptionValuesAreUsageErrors)
{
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
    {"--region 8:7", "--region and --peaks need --pick"},
    {"--peaks out.lst", "--region and --peaks need --pick"},
    {"--pick-min 0.05", "--pick-min needs --pick"},
    {"--pick --pick-min 1.5", "--pick-min needs a fraction from 0 to 1"},
    {"--integrals out.lst", "--integral-ref and --integrals need --integrate"},
  };
  test::TempDir tmp;
  for (const auto& c : cases) {
    const auto run = run_cli_binary(tmp, std::string("process '") + (tmp / "nothing/fid").string() + "' " + c.options);
    EXPECT_EQ(run.status, 2) << c.options;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.options << "\n" << run.err;
    EXPECT_EQ(run.out, "") << c.options;
  }
  const auto run = run_cli_binary(tmp, "shell x --pick");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("belong to process"), std::string::npos) << run.err;
}

TEST(CliMeasure, FailedStepsExitWithOne)
{
  // A list that cannot be written: the summary still comes, the exit status tells.
  MeasureRun unwritable;
  run_process(unwritable, "--cmd efp --no-autosave --pick --peaks '" + (unwritable.tmp / "no/such/folder/p.lst").string() + "'");
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("error: Error: list_peaks(): cannot open: peaks.lst \n"), std::string::npos) << unwritable.err;
  EXPECT_NE(summary_value(unwritable.out, "Peaks:"), "") << unwritable.out;

  // Measuring is for 1D data.
  test::TempDir tmp;
  const auto ser = test::copy_shared_data("bruker/cyclosporin_cosy", tmp.path()) / "1/ser";
  const auto run = run_cli_binary(tmp, "process '" + ser.string() + "' --pick --no-autosave --format bruker --workdir '" +
                                         tmp.path().string() + "'");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("error: --calibrate, --pick and --integrate work on 1D data only\n"), std::string::npos) << run.err;
}

TEST(CliMeasure, ExampleJobPhasesCorrectsAndPicks)
{
  test::TempDir tmp;
  ASSERT_EQ(run_cli_binary(tmp, "example '" + tmp.path().string() + "'").status, 0);
  const auto peaks = tmp / "peaks.lst";
  const auto run = run_cli_binary(tmp, "process '" + (tmp / "1/fid").string() + "' --cmd 'efp; apk; fabs' --pick --peaks '" +
                                         peaks.string() + "' --format bruker --workdir '" + tmp.path().string() + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* status : {"status: Automatic phasing complete\n", "status: Baseline correction complete\n"})
    EXPECT_NE(run.err.find(status), std::string::npos) << status << " missing in\n" << run.err;
  EXPECT_EQ(run.err.find("error:"), std::string::npos) << run.err;
  // TMS, residual CHCl3 and the aromatic doublet of the example.
  const auto listed = list_column(test::read_text(peaks), 3);
  for (double ppm : {0.0, 7.26, 6.64, 7.86})
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [ppm](double v) { return std::abs(v - ppm) < 0.02; }))
      << ppm << " not in\n" << test::read_text(peaks);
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
  for (const auto& c : cases) EXPECT_EQ(ConsolePlatform::format_message(c.icon, c.text), c.printed);
}

TEST(ConsolePlatform, RunsProgramsWithoutAShell)
{
  test::TempDir tmp;
  ConsolePlatform platform;
  test::write_bytes(tmp / "in.txt", "hello; rm -rf /\n");
  ProgramRun run;
  run.argv = {"cat"};
  run.stdin_file = tmp / "in.txt";
  run.stdout_file = tmp / "out file.txt";
  EXPECT_EQ(platform.run_program(run), 0);
  EXPECT_EQ(test::read_text(tmp / "out file.txt"), "hello; rm -rf /\n");
  run.argv = {"/nonexistent/program"};
  EXPECT_EQ(platform.run_program(run), -1);
}

} // namespace
} // namespace vt

namespace vt {
namespace {

// Positions (ppm) of the ten tallest local maxima of the vendor's processed real spectrum.
std::vector<double> vendor_tallest_lines(const std::filesystem::path& pdata)
{
  std::map<std::string, double> p;
  std::istringstream procs(test::read_text(pdata / "procs"));
  std::string line;
  while (std::getline(procs, line))
    if (line.rfind("##$", 0) == 0 && line.find('=') != std::string::npos)
      p[line.substr(3, line.find('=') - 3)] = std::atof(line.substr(line.find('=') + 1).c_str());
  const auto bytes = test::read_text(pdata / "1r");
  std::vector<std::int32_t> y(bytes.size() / 4);
  std::memcpy(y.data(), bytes.data(), y.size() * 4);
  std::vector<std::size_t> maxima;
  for (std::size_t i = 1; i + 1 < y.size(); ++i)
    if (y[i] > y[i - 1] && y[i] >= y[i + 1]) maxima.push_back(i);
  std::partial_sort(maxima.begin(), maxima.begin() + 10, maxima.end(), [&](auto a, auto b) { return y[a] > y[b]; });
  std::vector<double> ppm;
  for (std::size_t k = 0; k < 10; ++k)
    ppm.push_back(p["OFFSET"] - maxima[k] * p["SW_p"] / (p["SF"] * p["SI"]));
  return ppm;
}

std::vector<double> listed_ppm(const std::string& list)
{
  std::vector<double> out;
  std::istringstream in(list);
  std::string line;
  while (std::getline(in, line)) {
    int index = 0;
    double hz = 0, ppm = 0;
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
  for (const auto& c : cases) {
    test::TempDir tmp;
    const auto copy = test::copy_shared_data(c.data, tmp.path());
    const auto list = tmp / "out.lst";
    const auto run = run_cli_binary(tmp, "process '" + (copy / "1/fid").string() + "' --cmd 'efp; apk; fabs' --pick" +
                                             c.extra + " --peaks '" + list.string() + "' --format bruker --workdir '" +
                                             tmp.path().string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto ours = listed_ppm(test::read_text(list));
    for (double vendor : vendor_tallest_lines(test::shared_data(c.vendor_pdata))) {
      const auto nearest = std::min_element(ours.begin(), ours.end(), [&](double a, double b) {
        return std::fabs(a - vendor) < std::fabs(b - vendor);
      });
      ASSERT_NE(nearest, ours.end()) << c.data;
      // Within three points of 0.15 Hz or so: the two axes differ by up to a point, and
      // interpolated positions by a fraction of one.
      EXPECT_LT(std::fabs(*nearest - vendor), 0.0015) << c.data << ": vendor line " << vendor << " ppm";
    }
  }
}

} // namespace
} // namespace vt
