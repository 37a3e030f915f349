#pragma once

namespace vt {

struct Workspace;

// The program's own processed data beside the data set (DataDir): 1D_par/1D_real/1D_imag and
// 2D_par/2D_rr/2D_ri/2D_ir/2D_ii. Results: values written or read; -1 for a data format other
// than Bruker or Varian; -4 when the par file cannot be created/opened; 1D: -2 for the real file,
// -3 for the imaginary file. Each file is written to a temporary name and renamed into place.
int write_processed_1d(Workspace& ws);
int read_processed_1d(Workspace& ws);
int write_processed_2d(Workspace& ws);
int read_processed_2d(Workspace& ws);

} // namespace vt
