#include "shell/cli.h"
#include "shell/console_platform.h"
#include "support/recording_platform.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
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
                             "--no-autosave"})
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
