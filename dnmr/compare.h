#pragma once

#include <optional>

namespace vt {

struct DataSet;
class MessageSink;

// Agreement of the simulated with the experimental spectrum between two frequencies (Hz), each
// spectrum normalised to its own largest absolute value in that region.
struct SimulationFit {
  double chi_squared = 0.0;  // over the points whose simulated value is not 0
  double rms = 0.0;          // divided by the number of intervals of the region
};

// nullopt, after telling the user why, when either spectrum is missing, either is zero over the
// region, or the region holds a single point (the formulas would divide by zero).
std::optional<SimulationFit> compare_simulation(const DataSet& ds, double left_hz, double right_hz,
                                                MessageSink& sink);

// The two figures alone; 0 where compare_simulation refuses.
double simulation_chi_squared(const DataSet& ds, double left_hz, double right_hz, MessageSink& sink);
double simulation_rms(const DataSet& ds, double left_hz, double right_hz, MessageSink& sink);

} // namespace vt
