#pragma once

#include "core/buffer.h"
#include "proc1d/hogwash.h"

#include <cstdint>
#include <span>

namespace vt {

struct Workspace;

// Whole-matrix clean-up of the real quadrant RR after the 2D transform: smoothing,
// symmetrization, baseline and drift along either dimension, HOGWASH along F1.

enum SymmetrizeMode : int {
  symmetrize_magnitude = 0,        // both points take the smaller (signed) value
  symmetrize_phase_sensitive = 1,  // both take the value of smaller magnitude
};

// --- Kernels ---

// Every interior point of the first rows x cols of m becomes trunc(0.5 centre + 0.0625 x the sum
// of its eight neighbours), all taken from the values before smoothing; the border rows and
// columns stay. Nothing changes below 3 rows or 3 columns.
void smooth_grid(Grid<std::int32_t>& m, std::size_t rows, std::size_t cols);

// The pairs m[i][j], m[j][i] (j < i < n) made equal by the mode; the diagonal stays, and a mode
// other than the two does nothing.
void symmetrize_grid(Grid<std::int32_t>& m, std::size_t n, int mode);

// A mask of line[n/2 + k] for |k| <= half_width (0 beyond the line), whose maximum is the largest
// value of the whole line: the F1 line shape is centred on the middle point.
HogwashMask centred_mask(std::span<const double> line, long long half_width);

// --- Operations on the workspace ---

// Each returns 1 when it ran over RR, 0 when it was refused with a message ("There is no 2D
// processed data", or the symmetrization's size refusal).
int smooth_2d(Workspace& ws);
int symmetrize_2d(Workspace& ws, int mode);
// The fully automatic baseline and the drift correction along every row (F2) or column (F1) of
// RR. A line the routine cannot correct stays as it was; its message is given once per command,
// with the count of unchanged lines.
int baseline_2d_f2(Workspace& ws);
int baseline_2d_f1(Workspace& ws);
int drift_2d_f2(Workspace& ws);
int drift_2d_f1(Workspace& ws);
// The real F1 mask: a constant FID of the F1 length through the F1 window and transform (its
// magnitude for magnitude-mode F1 data), at most half the F1 size each side.
HogwashMask f1_hogwash_mask(Workspace& ws);
// HOGWASH on every column of the displayed F2 region, logged to "hogwash_log.txt" beside the data.
int hogwash_f1(Workspace& ws);

// --- Menu commands: the operation, then the 2D command ending with the status text ---
void cmd_smooth_2d(Workspace& ws);
void cmd_symmetrize_magnitude(Workspace& ws);
void cmd_symmetrize_phase_sensitive(Workspace& ws);
void cmd_baseline_f1(Workspace& ws);
void cmd_baseline_f2(Workspace& ws);
void cmd_drift_f1(Workspace& ws);
void cmd_drift_f2(Workspace& ws);
void cmd_hogwash_f1(Workspace& ws);

} // namespace vt
