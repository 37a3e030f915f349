#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vt {

struct DataSet;
struct Workspace;

// A frequency grid given on the command line: "LEFT_HZ:RIGHT_HZ:POINTS".
struct CliGrid {
  double left_hz = 0.0;
  double right_hz = 0.0;
  int points = 0;
};
// nullopt unless LEFT > RIGHT and 2 <= POINTS <= 2^24.
std::optional<CliGrid> parse_cli_grid(std::string_view text);

// Puts the data set on the grid: F2LeftHz = LEFT, SW * SFO1 = LEFT - RIGHT (SF = SFO1 = 1 MHz, so
// that ppm are Hz), SI = POINTS.
void set_cli_grid(DataSet& d, const CliGrid& grid);

enum class DynamicProgram { dnmr3, mexico };

// `sim --dnmr` and `sim --mexico`: the spin system file of the working folder is copied to the
// scratch folder and read there in the dynamic-NMR mode (so the user's file is not rewritten),
// K(1,2) replaced by k12 when given, the grid set when there is no experimental spectrum (grid,
// or the shifts with a margin and 16384 points), the input files regenerated, and the program run
// as the menu runs it. Prints what was run and, with an experimental spectrum, chi squared and
// RMS over the whole spectrum. Returns 0 when a simulated spectrum was read back, else 1.
int run_dynamic_sim(Workspace& ws, const std::filesystem::path& spin_path, DynamicProgram program,
                    std::optional<double> k12, std::optional<CliGrid> grid, std::FILE* out, std::FILE* err);

// The simulated spectrum as "Hz intensity" lines, six decimals, the tallest point 1.0. Returns
// false (with a line on err) when there is none or the file cannot be written.
bool write_simulated_xy(const DataSet& d, const std::filesystem::path& path, std::FILE* err);

} // namespace vt
