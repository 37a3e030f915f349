#pragma once

#include "shell/router.h"
#include "sim/spectrum_synthesis.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt {

struct DataSet;
struct Workspace;

// The command-line driver; `shell` reads its command lines from in. Returns the process exit status.
int run_cli(const std::vector<std::string>& args, std::FILE* out, std::FILE* err, std::FILE* in = stdin);

// The data set as `info` prints it: records of both dimensions, mode, sizes, scale, title, status.
void print_info(const Workspace& ws, std::FILE* out);

// After process and shell: SI, the applied phases of F2Data, the transform divisor, the largest
// |real| point (value, index, Hz, ppm) and the status line.
void print_summary(const Workspace& ws, std::string_view status, std::FILE* out);

// After sim: the title, the transitions and the lines listed per species of the last run and,
// after a fit, its RMS, iterations, how it ended and the fitted parameters with their errors.
void print_sim_summary(const Workspace& ws, std::FILE* out);

// The frequency grid of a calculated spectrum without a data set: from the highest to the lowest
// line with a margin of line_grid_margin_widths widths (or 5 % of the spread, if more) on either
// side, a power of two of points, at least line_grid_points_per_width to a width unless the
// cap of points is reached. Sets SI, F2LeftHz, F2HzPerPoint and SW (SW * SFO1 is the span).
// False, the data set untouched, without lines or without a positive width.
inline constexpr double line_grid_margin_widths = 10.0;
inline constexpr double line_grid_points_per_width = 8.0;
inline constexpr long long line_grid_min_points = 1024;
inline constexpr long long line_grid_max_points = 1LL << 22;
bool make_line_grid(DataSet& d, std::span<const SynthesisLine> lines, double width_hz);

// "STEP; STEP" of --2d (f2, f1, both, phase-f2, ..., hogwash-f1) into their 2D panel actions, in
// order; empty steps are skipped. False with error set on an unknown step.
bool parse_2d_steps(std::string_view text, std::vector<Action>& out, std::string& error);

// Runs --2d steps through run (the router, or a window that refreshes after each); false, with a
// line on err, when the data set is not 2D, and false when a step failed or left no processed data.
bool run_2d_steps(Workspace& ws, std::span<const Action> steps, const std::function<RunStatus(Action)>& run,
                  std::FILE* err);

// "LEFT:RIGHT" in ppm, as --region takes it; nullopt unless two different numbers.
std::optional<std::pair<double, double>> parse_ppm_region(std::string_view text);

// Maps a --format name to its DataFormat code; -1 when unknown.
int format_code(const std::string& name);

} // namespace vt
