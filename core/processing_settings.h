#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vt {

// Window choice of the Process panel (radio index); any other value applies no window.
enum ProcessWindowCode : std::int32_t {
  process_window_em = 0,
  process_window_gm = 1,
  process_window_traf = 2,
  process_window_trafs = 3,
  process_window_none = 4,
};

// Phasing choice of the Process panel.
enum ProcessPhasingCode : std::int32_t {
  process_phasing_none = 0,
  process_phasing_last_constants = 1,
  process_phasing_auto = 2,
};

enum LpMethodCode : std::int32_t {
  lp_method_svd = 0,
  lp_method_burg = 1,
};

// Complex: real and imaginary parts predicted as two sequences; real: one interleaved sequence.
enum LpTypeCode : std::int32_t {
  lp_type_complex = 0,
  lp_type_real = 1,
};

// LP mode of the 2D pages. F2 accepts off and reverse only, F1 everything but reverse.
enum LpModeCode : std::int32_t {
  lp_mode_off = 0,
  lp_mode_forward = 1,
  lp_mode_reverse = 2,
  lp_mode_forward_old = 3,
};

enum LineShapeCode : std::int32_t {
  shape_lorentzian = 0,
  shape_gaussian = 1,
};

enum HogwashMaskCode : std::int32_t {
  hogwash_mask_extracted = 0,
  hogwash_mask_synthetic = 1,
};

// Units for typing and labelling frequencies; the same codes as DisplayState::DisplayUnits.
enum UnitsCode : std::uint16_t {
  units_hz = 0,
  units_ppm = 3,
};

inline constexpr std::size_t baseline_point_slots = 200;

// One baseline point: x is a fractional point index (0 = left end), y the local level.
struct BaselinePoint {
  double x = 0.0;
  double y = 0.0;
  double sigma = 1.0;
};

// Points clicked by the user or chosen automatically; emptied by every correction. The click
// handler refuses the 200th, so at most 199 user points are held.
struct BaselinePointTable {
  std::array<BaselinePoint, baseline_point_slots> points{};
  std::int32_t count = 0;
};

// HOGWASH parameters of the 1D dialog and of the F1 page of the 2D sheet.
struct HogwashSettings {
  // 1D.
  double peak_hz = 0.0;                   // line used as extracted mask; 0 until the user enters one
  double mask_width_hz = 20.0;            // half-width of the extracted mask
  double synthetic_linewidth_hz = 1.0;    // full width at half height of the synthetic mask
  double loop_gain = 0.03;                // fraction of each peak subtracted per pass
  double reconstruction_linewidth_hz = 0.1;
  double threshold = 0.01;                // stop level, fraction of the first maximum
  std::int32_t mask = hogwash_mask_extracted;
  std::int32_t synthetic_shape = shape_lorentzian;

  // F1.
  double f1_gain = 0.1;
  double f1_threshold = 0.05;             // fraction of the largest |value| of the 2D real matrix
  std::int32_t f1_mask_width = 256;       // points each side, at most half the F1 size
  double f1_reconstruction_linewidth_hz = 10.0;
  std::int32_t f1_shape = shape_gaussian;
};

// Processing settings attached to the data set.
struct ProcessingSettings {
  // --- FID to spectrum (1D and F2) ---
  // Reuse the FID work buffer instead of re-reading the raw FID; cleared when a data set opens.
  bool keep_fid = false;
  // The 1D arrays show the raw or windowed FID rather than a spectrum: after opening without
  // processed data and after a window-only command, until the next transform.
  bool fid_on_show = false;
  // Multiplies the first complex point before the DC offset is removed; 0 to 10.
  double f2_first_point = 0.5;
  // Complex points (real samples for sequential data) dropped from the start of the FID.
  std::int32_t left_shift = 0;
  // Every spectrum value was divided by this when stored; chosen anew at each transform
  // (1, 4, 16, 64 or 1000). Lists multiply by 0.001 x divisor to give absolute intensities.
  double transform_divisor = 1.0;
  // Oversampled processing: K blocks, each keeping every K-th complex point; K >= 1.
  bool oversampled = false;
  std::int32_t oversampling_factor = 1;
  // Process panel choices.
  std::int32_t process_window = process_window_em;
  std::int32_t process_phasing = process_phasing_none;

  // --- Peak picking (also used by automatic phasing and line assignment) ---
  double peak_noise_threshold = 0.1;  // multiple of the noise level a peak must rise above
  double peak_min_intensity = 0.1;    // fraction of the spectrum maximum
  double peak_search_width_hz = 1.0;  // W of the peak searches near a frequency
  // Units in which calibration values are typed and plot peaks labelled.
  std::uint16_t peak_units = units_ppm;

  // --- Baseline correction ---
  // Number of polynomial terms (3 = quadratic), 1 to 6; lowered for good when too few points.
  std::int32_t abs_terms = 3;
  BaselinePointTable baseline;

  // --- Linear prediction, 1D and F2 ---
  std::int32_t lp_coefficients = 16;     // forward order
  std::int32_t lp_predicted = 256;       // forward values appended
  std::int32_t lp_method = lp_method_svd;
  std::int32_t lp_type = lp_type_complex;
  bool lp_reflect_roots = false;
  std::int32_t lp_back_input = 64;       // at least 2 x lp_back_coefficients
  std::int32_t lp_back_coefficients = 16;
  std::int32_t lp_back_predicted = 8;    // leading values rebuilt
  std::int32_t lp_input = 64;            // rows of the forward fit over the last values
  double lp_cutoff = 0.001;              // relative singular-value cutoff of that fit
  std::int32_t f2_lp_mode = lp_mode_off;

  // --- F1 (2D) ---
  double f1_first_point = 0.5;
  // Store each F1 column end for end.
  bool f1_reverse = false;
  // Stretches the Tecmag F1 axis; 0.1 to 32.
  double f1_tecmag_scale = 1.0;
  std::int32_t f1_lp_mode = lp_mode_off;
  std::int32_t f1_lp_coefficients = 16;  // at most 32
  // F1 linear prediction: predicted points and input points; a 2D load sets them to TD of F1
  // and half of it.
  std::int32_t f1_lp_predicted = 0;
  std::int32_t f1_lp_input = 0;
  double f1_lp_cutoff = 0.001;
  std::int32_t f1_lp_method = lp_method_svd;
  std::int32_t f1_lp_type = lp_type_complex;
  bool f1_lp_reflect_roots = false;
  // Raw 2D rows were rearranged for echo-antiecho processing (once per load).
  bool echo_antiecho_rearranged = false;
  // Progress of the last 2D pass, 1-based; they keep their last values.
  std::int32_t progress_row = 0;
  std::int32_t progress_column = 0;

  HogwashSettings hogwash;
};

} // namespace vt
