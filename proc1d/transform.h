#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vt {

struct Workspace;
struct DataSet;
class MessageSink;

// Dimension selector of the window operations: F2 (1D) or F1 of 2D data; any other value treats
// the buffer as complex pairs.
inline constexpr int dim_f1 = 1;
inline constexpr int dim_f2 = 2;

// One line in a work buffer: the data set's FID work buffer, or the own buffer of a 2D worker
// (which must not touch the workspace's).
struct FidLine {
  std::span<double> values;  // the whole capacity
  std::size_t length = 0;    // values stored
  std::span<double> stored() const { return values.first(std::min(length, values.size())); }
};

// FID -> spectrum operations over the workspace's FID work buffer and spectrum arrays.

// Loads the raw FID into a fresh FID work buffer (left shift, sequential sign pattern) and, when
// prepare is true, runs prepare_fid. false after " cannot read FID!" when the reader fails.
bool read_fid(Workspace& ws, bool prepare);
// The load-FID step before each transform: 1D read_fid (2D: the current F1 row). On success the
// applied phases of F2Data and F1Data restart at 0. Returns 1 on success, 0 on failure.
int load_fid(Workspace& ws, bool prepare);
// Row `row` of the raw 2D data into the FID work buffer, which keeps its capacity when it has one
// (else one for a transform at F2Proc.SI is allocated): min(TD, 2 SI) values, the + - - +
// receiver pattern for sequential data, and prepare_fid when prepare is true. false when the row
// does not exist.
bool read_raw_row(Workspace& ws, long long row, bool prepare);
// read_raw_row into a line of its own, reading the workspace only; the row must exist and the
// capacity is the line's.
bool load_raw_row(const Workspace& ws, long long row, FidLine& line, bool prepare);
// First-point scaling and DC-offset removal.
void prepare_fid(Workspace& ws);
void prepare_line(const Workspace& ws, std::span<double> fid);
// Values of measured data that read_fid leaves in the FID work buffer from a raw FID of `raw`
// values: min(raw, 2 SI) less the left shift (the shifted-out values leave zeros behind them).
std::size_t fid_data_values(const Workspace& ws, std::size_t raw);

void apply_em(Workspace& ws, int dimension);
void apply_gm(Workspace& ws, int dimension);
void apply_traf(Workspace& ws, int dimension);
void apply_trafs(Workspace& ws, int dimension);
void apply_sine(Workspace& ws, int dimension);
void apply_sine2(Workspace& ws, int dimension);

// The window of a 2D processing record's WDW code: 1 EM, 2 GM, 3 sine, 4 squared sine, 5 TRAF,
// 6 TRAFS; any other code applies none.
void apply_window_code(Workspace& ws, std::int32_t code, int dimension);
// The same window over one line, leaving the applied record alone: true when record_window is
// due (the data set's LB/GB of that dimension become the applied ones).
bool window_line(const DataSet& d, std::int32_t code, int dimension, std::span<double> fid);
void record_window(DataSet& d, std::int32_t code, int dimension);

// Real-to-complex expansion for sequential data, FFT, spectrum size and point spacing.
void transform_fid(Workspace& ws);
// The transform of one line sized for it (the FID work buffer's capacity at F2Proc.SI), and the
// spectrum size and point spacing it gives, which transform_fid records.
void transform_line(const DataSet& d, FidLine& line);
void record_transform(DataSet& d);
// Chooses the transform divisor and fills the spectrum arrays from the FFT output.
void build_spectrum(Workspace& ws);
// build_spectrum, reversal for mirrored formats, group-delay phase, release of the FID buffer,
// vertical scale.
void finish_spectrum(Workspace& ws);
// Group-delay phase correction and end-for-end reversal of the 1D spectrum (row -1) or of a row
// of the 2D matrices.
void dsp_phase(Workspace& ws, int row);
void reverse_spectrum(Workspace& ws, int row);
// The same on one row of the 2D matrices, touching nothing else.
void dsp_phase_row(DataSet& d, int row);
void reverse_row(DataSet& d, int row);
// True when the 1D arrays hold a transformed spectrum; otherwise says so in the status line.
// A FID on show would be phased, corrected or calibrated as if it were a spectrum, and Auto Save
// would then keep it as the processed data.
bool spectrum_held(Workspace& ws);
// Applies F2Proc.PHC0/PHC1 to the 1D spectrum and accumulates them in F2Data.
void phase_correct(Workspace& ws);

// Group delay in degrees for the data set's F2 records: GRPDLY x 360 when GRPDLY > 0, else the
// DSPFVS/DECIM table; 0 when neither gives one.
double group_delay_degrees(std::int32_t dspfvs, std::int32_t decim, double grpdly);

// Smallest power of two that is at least 64 and at least n.
std::int32_t transform_size(std::int64_t n);

} // namespace vt
