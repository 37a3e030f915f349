#include "sim/run_simulation.h"
#include "core/text_file.h"

#include "core/workspace.h"
#include "numeric/message_sink.h"
#include "sim/assignments.h"
#include "sim/basis.h"
#include "sim/block_structure.h"
#include "sim/fitting.h"
#include "sim/iterate.h"
#include "sim/hamil.h"
#include "sim/sim_options.h"
#include "sim/sim_parameters.h"
#include "sim/scratch_io.h"
#include "sim/sim_report.h"
#include "sim/spectrum_synthesis.h"
#include "sim/spin_file.h"
#include "sim/spin_system.h"
#include "sim/trnclc.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace vt {
namespace {

// Deletes the scratch files of a run when it goes out of scope, so that no path out of a run,
// an exception included, leaves them behind. Every species file is removed, not only the first
// four: a system of up to twelve species writes that many.
class ScratchFiles {
public:
  explicit ScratchFiles(const Workspace& ws) : ws_(ws) {}
  ~ScratchFiles()
  {
    std::error_code ec;
    for (int k = 1; k <= 4; ++k) std::filesystem::remove(ws_.work_dir / ("scratch." + std::to_string(k)), ec);
    for (int s = 1; s <= max_species; ++s) std::filesystem::remove(isoscr_path(ws_, s), ec);
  }
  ScratchFiles(const ScratchFiles&) = delete;
  ScratchFiles& operator=(const ScratchFiles&) = delete;

private:
  const Workspace& ws_;
};

std::string local_time_text(std::time_t t, const char* format)
{
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return "?";
  char text[64];
  return std::strftime(text, sizeof text, format, &tm) ? std::string(text) : std::string("?");
}

void start_report(const Workspace& ws, std::time_t start)
{
  // A fresh report for every run; the stages append to it.
  std::FILE* f = scratch_io::create_file(sim_report_path(ws), "w");
  if (f == nullptr) return;
  std::fputs("***  Veltrosan simulation output  ***\n\n", f);
  std::fputs(c_format("time:  %s\n", local_time_text(start, "%H:%M:%S").c_str()).c_str(), f);
  std::fputs(c_format("date:  %s\n", local_time_text(start, "%m/%d/%y").c_str()).c_str(), f);
  std::fclose(f);
}

constexpr const char* error_footer = "\n\n***  Simulation returns an error!  ***\n";

// One calculation: the levels, then the transitions (always listed: automatic assignment reads
// them back).
int calculate(Workspace& ws, const RunGroups& groups, const RunCouplings& couplings, BasisOutput& basis_out,
              bool derivatives, TrnclcResult& calc)
{
  if (hamil(ws, groups, couplings, basis_out, !derivatives, derivatives) != 0) return -1;
  calc = trnclc(ws, groups, basis_out, true, derivatives);
  return calc.status != 0 ? -1 : 0;
}

// Calculation, and with optimize the fit: a calculation with derivatives before each cycle,
// then a last one at the fitted values.
int run_driver(Workspace& ws, RunGroups& groups, RunCouplings& couplings, BasisOutput& basis_out)
{
  TrnclcResult calc;
  if (!ws.sim.settings.optimize) {
    if (calculate(ws, groups, couplings, basis_out, false, calc) != 0) return -1;
    ws.sim.last_run.transitions = calc.transitions;
    return 0;
  }

  FitRun fit;
  if (static_cast<int>(ws.sim.assignments.size()) < ws.sim.param_count) {
    if (calculate(ws, groups, couplings, basis_out, false, calc) != 0) return -1;
    initial_auto_assign(ws, groups, fit);
  }
  if (calculate(ws, groups, couplings, basis_out, true, calc) != 0) return -1;
  for (;;) {
    if (iterate(ws, groups, couplings, fit, calc.assigned_intensity) != 0) return -1;
    if (!fit.state.go_on) break;
    if (calculate(ws, groups, couplings, basis_out, true, calc) != 0) return -1;
  }
  if (calculate(ws, groups, couplings, basis_out, false, calc) != 0) return -1;
  ws.sim.last_run.transitions = calc.transitions;
  ws.sim.last_run.assigned = static_cast<int>(ws.sim.assignments.size());
  if (fit.state.auto_assigned) write_fit_assignments(ws);
  return 0;
}

int run_stages(Workspace& ws)
{
  RunGroups groups;
  RunCouplings couplings;
  if (read_sim_parameters(ws, groups, couplings) != 0) return -1;
  BasisOutput basis_out;
  if (basis(ws, groups, basis_out, BasisOptions{ws.sim.debug}) != 0) return -1;
  if (run_driver(ws, groups, couplings, basis_out) != 0) return -1;
  const FinalResult listed = final_lines(ws, groups.species_count);
  if (listed.status != 0) return -1;
  SimRunSummary& summary = ws.sim.last_run;
  for (const FinalSpecies& s : listed.species) summary.listed.push_back(s.count);
  if (ws.sim.settings.optimize) {
    // On a copy: the fit's list stays in transition order.
    std::vector<Assignment> list = ws.sim.assignments;
    const SimSettings& set = ws.sim.settings;
    const GroupedRms g = grouped_rms(list, ws.sim.param_count, set.linewidth, set.weightrms != 0);
    SimReport(ws).put(g.text);
    summary.grouped_rms = g.rms;
  }
  return 0;
}

bool any_parameter_varied(const SpinSystem& s)
{
  for (int a = 1; a <= max_groups; ++a) {
    if (!s.groups[a].used()) continue;
    if (s.groups[a].vary) return true;
    for (int b = 1; b <= max_groups; ++b)
      if (s.groups[b].used() && (s.vary_J[a][b] || s.vary_D[a][b])) return true;
  }
  return false;
}

// The calculated spectrum needs the frequency grid of the data set (the start-up grid when no
// data set has been read); a grid without points or spacing cannot hold it.
bool has_frequency_grid(const DataSet& ds)
{
  return ds.F2Data.SI > 0 && std::isfinite(ds.F2LeftHz) && std::isfinite(ds.F2HzPerPoint) && ds.F2HzPerPoint > 0.0;
}

// A run's frame: a fresh report, the stages, the error footer when they fail, and the scratch
// files deleted whatever happens, an exception included.
int reported_run(Workspace& ws, std::time_t start, const std::function<int()>& stages)
{
  const ScratchFiles scratch(ws);
  start_report(ws, start);
  int code = -1;
  try {
    code = stages();
  } catch (const AllocationFailed&) {
    code = -1;  // the allocator has told the user
  } catch (...) {
    SimReport(ws).put(error_footer);
    throw;
  }
  if (code != 0) SimReport(ws).put(error_footer);
  return code;
}

} // namespace

int simulate(Workspace& ws)
{
  const std::time_t start = std::time(nullptr);
  ws.sim.last_run = SimRunSummary{};
  // A fit that fails must not leave an older fit to be loaded as this one's result.
  ws.sim.fitted = FittedParameters{};
  const int code = reported_run(ws, start, [&] { return run_stages(ws); });

  ws.sim.last_run.ok = code == 0;
  ws.sim.last_run.fitting = ws.sim.settings.optimize != 0;
  if (code == 0) {
    SimReport out(ws);
    out.put("\n\n***  Simulation normal exit  ***\n");
    out.printf("Calculation time = %d seconds\n", static_cast<int>(std::difftime(std::time(nullptr), start)));
  }
  return code;
}

int simulate_basis_only(Workspace& ws, BlockStructure& structure)
{
  structure = BlockStructure{};
  const int code = reported_run(ws, std::time(nullptr), [&] {
    RunGroups groups;
    RunCouplings couplings;
    if (read_sim_parameters(ws, groups, couplings) != 0) return -1;
    BasisOutput basis_out;
    if (basis(ws, groups, basis_out, BasisOptions{ws.sim.debug}) != 0) return -1;
    // Read back as the Hamiltonian stage would read it.
    if (!describe_basis_scratch(ws.work_dir / "scratch.1", groups, basis_out, structure)) {
      SimReport(ws).put("SIMULATION: cannot read back scratch file scratch.1\n");
      return -1;
    }
    structure.species_names = run_species_names(ws.sim.system());
    return 0;
  });
  if (code == 0) SimReport(ws).put("\n\n***  Dry run: parameters and basis only, no transitions calculated  ***\n");
  return code;
}

int run_simulation(Workspace& ws)
{
  SpinModel& model = ws.sim;
  const auto spin_path = ws.work_dir / "spin_system";
  // With nothing entered or read, the working file is the system to run (written by hand, or
  // left by an earlier session): it is read, and not rewritten. A file the reader refuses stops
  // the run before anything is written.
  std::error_code exists_ec;
  const bool from_file = holds_no_system(model) && std::filesystem::exists(spin_path, exists_ec);
  if (from_file && read_spin_system(ws, spin_path, 1, 0) != 0) {
    ws.platform.message(Icon::error, "Cannot read spin system file");
    return 0;
  }

  const auto asn_path = ws.work_dir / "asn_trans";
  if (!model.asn.assigned.empty() || !model.asn.unassigned.empty()) (void)write_asn_trans(model.asn, asn_path);

  if (settings_from_options(model.options).optimize && !any_parameter_varied(model.system())) {
    ws.platform.message(Icon::warning,
                        "You have asked for an optimization,\n but there are no parameters selected to optimize!");
    return 0;
  }

  // The engine reads the system from the file; a run on a stale file would show the wrong one
  // (write_spins has told the user).
  if (!from_file && !write_working_spins(ws)) return 0;

  if (simulate(ws) != 0) {
    ws.platform.message(Icon::error, "Simulation returns an error");
    return 0;
  }

  bool drawn = true;
  if (has_frequency_grid(ws.data))
    show_calculated_spectrum(ws, model.settings.linewidth, LineShape::lorentzian);
  else
    drawn = false;

  // The run may have changed the assignments.
  model.asn = AssignedTransitions{};
  std::error_code ec;
  if (std::filesystem::exists(asn_path, ec)) (void)get_trans(ws, asn_path, model.asn);

  ws.platform.status(drawn ? "Simulation Finished"
                           : "Simulation Finished (no frequency grid: calculated spectrum not drawn)");
  ws.platform.redraw();
  return 1;
}

int run_simulation_in_nummrit_mode(Workspace& ws)
{
  struct RestoreMode {
    DataSet& ds;
    std::uint16_t mode;
    ~RestoreMode() { ds.SimMode = mode; }
  } restore{ws.data, ws.data.SimMode};
  ws.data.SimMode = 0;
  return run_simulation(ws);
}

} // namespace vt
