#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vt {

struct Workspace;
struct DataSet;
class ColumnBlock;
struct Loaders;

// The two-pass 2D pipeline over the workspace: rows along F2 from the raw 2D rows, then columns
// along F1, each line in the FID work buffer, results truncated into the RR/RI/IR/II matrices.

// F2 pass over every FID: fresh matrices of F1Proc.SI x F2Proc.SI. false after an error message.
// FIDs beyond the F1 size are left out with one warning.
bool proc_rows(Workspace& ws);
// F1 pass over every column of RR (and RI) by the F1 detection mode F1Proc.MC2.
bool proc_columns(Workspace& ws);
// Rewrites the raw rows as States pairs, once per loaded data set.
void convert_echo_antiecho(Workspace& ws);
// The FID work buffer (after an F2 transform) into row r, and (after an F1 transform) into
// column c: pass 1 writes RR/IR, pass 2 RI/II.
void store_row(Workspace& ws, long long r);
void store_column(Workspace& ws, long long c, int pass);
// The same from a transformed line of one's own: they write row r, or column c of the block that
// holds it, and nothing else.
void store_row_from(DataSet& d, std::span<const double> fft, std::size_t row);
void store_column_from(const DataSet& d, ColumnBlock& block, std::span<const double> fft, std::size_t c, int pass,
                       bool reverse);
// Whole-matrix operations after their confirmation; false on Cancel (nothing changed).
bool phase_2d_f2(Workspace& ws);
bool phase_2d_f1(Workspace& ws);
bool magnitude_2d_f1(Workspace& ws);
// The picked row (row mode) or column (column mode) of RR phased with the phase session's trial
// constants, as the map's phasing preview draws it; empty without a line picked in the matrix.
std::vector<std::int32_t> phase_map_preview(const Workspace& ws);

// Peak and noise of RR into the contour settings, and the contour levels from them.
void refresh_2d_levels(Workspace& ws);
// Levels from the peak P and noise N: floor max(|P| / 10, 15 N), n levels 3 steps below P.
void contour_levels_from_data(Workspace& ws);
// The vertical scale of 2D data: from RR when processed, else from the real 1D array.
void setup_2d_scale(Workspace& ws);

// Installs the 2D scale and level steps that opening a data set calls.
void register_2d_steps(Loaders& loaders);

} // namespace vt
