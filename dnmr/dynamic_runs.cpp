/*
 * Runs the outside simulation programs and reads their spectra back. Each runner checks the
 * exchange model where it needs one and builds a ProgramRun with program_run. run_and_wait then
 * deletes the old output and runs the program. On success, finished rescales the simulated trace,
 * redraws and sets the status. Failures are shown as messages and return 0, and success returns 1.
 */
#include "dnmr/dynamic_runs.h"

#include "core/settings.h"
#include "core/spectrum_ops.h"
#include "core/workspace.h"
#include "dnmr/exchange_files.h"
#include "dnmr/sim_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vt {
namespace {

// Wraps the text in double quotes and puts a backslash before each quote or backslash, so a"b
// becomes "a\"b".
std::string quoted(const std::string& s)
{
  std::string t = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') t += '\\';
    t += c;
  }
  return t + "\"";
}

// A run of an outside program with its report going to sim_out.txt of the working folder.
ProgramRun program_run(Workspace& ws, const std::filesystem::path& program, const std::filesystem::path& cwd)
{
  ProgramRun run;
  run.argv = {program.string()};
  run.working_dir = cwd;
  std::error_code ec;
  // The report path is made absolute because the program runs with the scratch folder as its
  // current folder.
  run.stdout_file = std::filesystem::absolute(ws.work_dir / "sim_out.txt", ec);
  return run;
}

// Shows the command in debug mode, removes the old output, runs and waits.
void run_and_wait(Workspace& ws, const ProgramRun& run, const std::filesystem::path& output)
{
  if (ws.sim.debug) ws.platform.message(Icon::none, command_line_text(run));
  std::error_code ec;
  // Removing the old output means a program that writes nothing cannot leave the previous run's
  // spectrum to be read. The error is ignored, since the file may not exist.
  std::filesystem::remove(output, ec);
  // Flushes all C streams so that buffered writes, such as those to sim_out.txt, are on disk
  // before the program starts.
  std::fflush(nullptr);
  ws.platform.run_program(run);
}

void finished(Workspace& ws, const char* status)
{
  rescale_simulation(ws);
  ws.platform.redraw();
  ws.platform.status(status);
}

std::optional<ExchangeModel> current_model(Workspace& ws)
{
  std::string refusal;
  auto m = derive_exchange(ws.sim.system(), ws.sim.exchange, refusal);
  // An empty refusal from derive_exchange means the system has no groups.
  if (!m) ws.platform.message(Icon::error, refusal.empty() ? std::string("The spin system has no groups") : refusal);
  return m;
}

} // namespace

std::string command_line_text(const ProgramRun& run)
{
  std::string t;
  for (std::size_t i = 0; i < run.argv.size(); ++i) t += (i ? " " : "") + quoted(run.argv[i]);
  if (!run.stdin_file.empty()) t += " <" + quoted(run.stdin_file.string());
  if (!run.stdout_file.empty()) t += " >" + quoted(run.stdout_file.string());
  return t;
}

int run_dnmr3(Workspace& ws)
{
  const auto m = current_model(ws);
  if (!m) return 0;
  bool blocked = false;
  // The check applies only to mutual exchange with two or more configurations. Every entry 1..d of
  // configurations 2 up to nconfig, capped at the table's three, must be non-zero, and all zero
  // entries are reported before returning.
  if (ws.sim.exchange.MU == 1 && m->nconfig >= 2)
    for (int c = 2; c <= m->nconfig && c <= exchange_max_configs; ++c)
      for (int j = 1; j <= m->d; ++j)
        if (m->ie[c][j] == 0) {
          ws.platform.message(Icon::error, "Permutation vector error\n ie[" + std::to_string(c) + "][" + std::to_string(j) +
                                               "] cannot be 0");
          blocked = true;
        }
  if (blocked) return 0;
  if (ws.data.F2Data.SI > dnmr3_max_points) {
    ws.platform.message(Icon::error, "Sorry, DNMR3 is currently limited to a max. size of 64K\n Try MEXICO");
    return 0;
  }
  const auto scratch = scratch_folder(ws);
  ProgramRun run = program_run(ws, module_folder(ws) / "dnmr3", scratch);
  run.stdin_file = scratch / "dnmr.mch";
  const auto output = scratch / "dnmr.out";
  run_and_wait(ws, run, output);
  // read_xy_simulation gives -1 when the file cannot be opened and 0 when nothing was stored, and
  // both count as failure.
  if (read_xy_simulation(ws, output) < 1) {
    ws.platform.message(Icon::error, "Cannot read DNMR3 output file");
    ws.platform.status("DNMR Simulation Failed");
    return 0;
  }
  finished(ws, "DNMR Simulation Finished");
  return 1;
}

int run_mexico(Workspace& ws)
{
  const auto m = current_model(ws);
  if (!m) return 0;
  bool blocked = false;
  // Only ie[2] is examined because more than two configurations are refused below. Every check
  // runs so that all problems are reported together.
  for (int j = 1; j <= m->d; ++j)
    if (m->ie[2][j] == 0) {
      ws.platform.message(Icon::error, "Permutation vector error\n ie[2][" + std::to_string(j) + "] cannot be 0");
      blocked = true;
    }
  for (int j = 1; j <= m->d; ++j)
    if (m->size[j] > 1) {
      ws.platform.message(Icon::error, "MEXICO does not currently handle groups of more than 1 spin,\nPlease use DNMR");
      ws.platform.message(Icon::none, "nnmes[" + std::to_string(j) + "] = " + std::to_string(m->size[j]));
      blocked = true;
    }
  if (m->nconfig > 2) {
    ws.platform.message(Icon::error, "MEXICO does not currently handle  more than 2 configurations,\nPlease use DNMR");
    blocked = true;
  }
  if (blocked) return 0;
  DataSet& ds = ws.data;
  // SimSpec is sized to SI before the run because read_binary_simulation fills exactly
  // SimSpec.size() values. A negative SI gives 0 points.
  if (!ds.SimSpec.present() || ds.SimSpec.size() != static_cast<std::size_t>(std::max(ds.F2Data.SI, 0)))
    allocate_checked(ws, ds.SimSpec, std::max(ds.F2Data.SI, 0));
  const auto scratch = scratch_folder(ws);
  ProgramRun run = program_run(ws, module_folder(ws) / "mexico", scratch);
  run.argv.push_back((scratch / "mexico.mch").string());
  const auto output = scratch / "1r";
  run_and_wait(ws, run, output);
  // A result of 0 means no bytes were read, or the file could not be opened.
  if (read_binary_simulation(ws, output) < 1) {
    ws.platform.message(Icon::error, "Cannot read Mexico output file");
    ws.platform.status("MEXICO Simulation failed");
    return 0;
  }
  finished(ws, "MEXICO Simulation Finished");
  return 1;
}

int run_user_program(Workspace& ws)
{
  const auto scratch = scratch_folder(ws);
  const std::string input_name = get_setting_text(ws, "Input Name");
  // The names are appended to the folder as they stand ("/input" by default).
  const std::string input = input_name == "none" ? std::string() : scratch.string() + input_name;
  const std::filesystem::path output = scratch.string() + get_setting_text(ws, "Output Name");
  if (ws.sim.debug)
    ws.platform.message(Icon::none, "input file = " + (input.empty() ? std::string("none") : input) +
                                        "\noutput file = " + output.string());
  ProgramRun run = program_run(ws, module_folder(ws) / get_setting_text(ws, "Module Name"), scratch);
  if (!input.empty()) {
    // The setting defaults to 1: a non-zero value feeds the file on standard input, and 0 passes
    // its path as the last argument.
    if (get_setting_int(ws, "Input Redirect", 1) != 0) run.stdin_file = input;
    else run.argv.push_back(input);
  }
  run_and_wait(ws, run, output);
  if (read_xy_simulation(ws, output) < 1) {
    ws.platform.message(Icon::error, "Cannot read output file");
    ws.platform.status("Simulation Failed");
    return 0;
  }
  finished(ws, "Simulation Finished");
  return 1;
}

int edit_mechanism_file(Workspace& ws)
{
  const auto path = scratch_folder(ws) / "mexico.mch";
  const std::vector<std::string> argv = {"xdg-open", path.string()};
  if (!ws.platform.start_program(argv)) {
    ws.platform.message(Icon::error, "Cannot run:\n " + argv[0] + " " + argv[1]);
    return 0;
  }
  return 1;
}

void set_panel_rate(Workspace& ws, double k12)
{
  // std::clamp would return NaN unchanged, so NaN is mapped to 0 first. Otherwise -5 gives 0 and
  // 2e8 gives 1e7.
  ws.sim.exchange.RC[1][2] = std::isnan(k12) ? 0.0 : std::clamp(k12, 0.0, 1e7);
}

} // namespace vt
