#pragma once

namespace vt {

struct Workspace;

// The program's own processed data beside the data set (DataDir): 1D_par/1D_real/1D_imag and
// 2D_par/2D_rr/2D_ri/2D_ir/2D_ii. Results: values written or read; -1 for a data format other
// than Bruker or Varian; -4 when the par file cannot be created/opened; -2 for the real file (2D:
// any matrix file), -3 for the imaginary file; -5 (reading) when the data files are not the ones
// the par file names, after a warning.
// A save is one generation: every file goes to a temporary name and is flushed to the disk,
// then the data files are renamed into place and the par file last, naming the size and CRC-32
// of each data file. A failed save leaves the previous generation whole; an interrupted one is
// recognised by the reader, which then loads nothing.
int write_processed_1d(Workspace& ws);
int read_processed_1d(Workspace& ws);
int write_processed_2d(Workspace& ws);
int read_processed_2d(Workspace& ws);

} // namespace vt
