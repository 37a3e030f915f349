#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

namespace vt {

struct Workspace;

// One line of a two-column simulation output: two numbers separated by white space, read as
// "%lf %lf" reads them (anything may follow); nullopt when the line does not give two numbers.
std::optional<std::pair<double, double>> decode_xy_line(std::string_view line);

// Reads a two-column (Hz, intensity) file as the simulated spectrum, each intensity times 1e7,
// truncated and saturated at the 32-bit range. Without an experimental spectrum the file's
// points become the spectrum and its axis (first frequency, spacing from first to last);
// with one, the axis stays and each point goes to the spectrum point nearest its frequency
// (a file that differs in size first gives a warning). Points no line reaches are 0.
// Returns the points stored, 0 when none, -1 when the file cannot be opened ("Cannot open: %s").
int read_xy_simulation(Workspace& ws, const std::filesystem::path& path);

// Reads little-endian 32-bit integers into the simulated spectrum, which must be allocated;
// points past the end of the file become 0. Returns the bytes read, 0 when the file cannot be
// opened or is empty (the spectrum is then unchanged).
long long read_binary_simulation(Workspace& ws, const std::filesystem::path& path);

// After a successful run: the simulated trace's display scale from its largest value over the
// whole spectral width (0.28 of the view height).
void rescale_simulation(Workspace& ws);

// "Read Simulation Output...": chooses a file, refuses outside the dynamic-NMR mode, reads it
// and scales the trace to the displayed region. Returns the result of the reader (0 when
// refused or cancelled).
int read_simulation_output(Workspace& ws);

} // namespace vt
