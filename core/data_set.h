#pragma once

#include "core/buffer.h"
#include "core/param_record.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt {

enum DataFormatCode : std::uint16_t {
  format_bruker = 0,
  format_disnmr = 1,
  format_dismsl = 2,
  format_varian = 3,
  format_jeol = 4,
  format_tecmag = 5,
  format_jcamp = 8,
  format_jeol_delta = 9,
};

enum AcqModeCode : std::int32_t {
  acq_sequential = 0,
  acq_simultaneous = 1,
  acq_digital_filter = 3,
};

// The raw time-domain values exactly as stored in the file, in one of four element types.
// Exactly one type is present at a time.
struct RawFid {
  Buffer<std::int32_t> i32;
  Buffer<std::int16_t> i16;
  Buffer<double> f64;
  Buffer<float> f32;

  bool present() const { return i32.present() || i16.present() || f64.present() || f32.present(); }
  std::size_t size() const;
  // Value k converted to an integer as the spectrum display takes it (floats rounded).
  std::int32_t as_int(std::size_t k) const;
  double as_double(std::size_t k) const;
  // out[i] = as_double(first + i) for every i: one type test for the whole stretch.
  void copy_as_double(std::size_t first, std::span<double> out) const;
};

// The FIDs of a 2D data set, one row per F1 increment.
struct RawRows {
  Grid<std::int32_t> i32;
  Grid<std::int16_t> i16;
  Grid<double> f64;
  Grid<float> f32;

  bool present() const { return i32.present() || i16.present() || f64.present() || f32.present(); }
  std::size_t rows() const;
  std::size_t cols() const;
  std::int32_t as_int(std::size_t r, std::size_t c) const;
  double as_double(std::size_t r, std::size_t c) const;
  // out[c] = as_double(r, c) for c = 0 ... out.size() - 1.
  void copy_row_as_double(std::size_t r, std::span<double> out) const;
};

// The one open data set: parameter records, frequency scale, mode selectors, buffers, paths.
struct DataSet {
  ParamRecord F2Data;
  ParamRecord F2Proc;
  ParamRecord F1Data;
  ParamRecord F1Proc;
  std::string PULPROG;

  // Sine bell shift in degrees per dimension: 180 / SSB when SSB >= 1, else 0.
  double F2SineShift = 0.0;
  double F1SineShift = 0.0;

  std::int32_t AcqMode = acq_sequential;
  bool params_read = false;  // set by the F2 parameter reader

  // Frequency scale: Hz from the 0 ppm reference; point i is F2LeftHz - i * F2HzPerPoint.
  double F2LeftHz = 10.0 * 500.0;
  double F2HzPerPoint = 10.0 * 500.0 / (16384 - 1);
  double F1LeftHz = 10.0 * 500.0;
  double F1HzPerPoint = 10.0 * 500.0 / (16384 - 1);

  std::uint16_t DataFormat = format_bruker;
  // A reader forced on the command line: opening a file then never picks one by the file.
  bool format_forced = false;
  std::uint16_t SimMode = 0;      // 0 NUMMRIT, 3 DNMR/MEXICO
  std::uint16_t ProgramMode = 0;  // 0 = 1D, 1 = 2D
  std::uint16_t Display2D = 0;    // 1 while the 2D map is displayed

  RawFid raw_fid;
  RawRows raw_2d;

  // Interleaved real/imaginary work buffer; its size is its capacity.
  Buffer<double> FidWork;
  std::size_t FidLength = 0;  // values stored, min(TD, 2 * SI)

  Buffer<std::int32_t> SpecRe;
  Buffer<std::int32_t> SpecIm;
  Buffer<std::int32_t> SimSpec;

  // 2D spectra: rows F1, columns F2; first letter the F1 part, second the F2 part.
  Grid<std::int32_t> RR;
  Grid<std::int32_t> RI;
  Grid<std::int32_t> IR;
  Grid<std::int32_t> II;

  std::string DataPath;      // the file the user selected
  std::string DataFileName;  // its file name
  std::string DataDir;       // its folder, ending with '/'
  std::string Title;         // first line of the title file, at most 79 characters

  // The FID (block) of a multi-FID Varian file to read.
  std::int32_t varian_block = 1;
  // The file's own parameters as the reader found them (name, value), for showing beside the
  // converted records; emptied when a load starts.
  std::vector<std::pair<std::string, std::string>> vendor_params;
  // Experiment number set by the "re"/"read" command word.
  std::int32_t experiment_number = 0;

  // Refreshed by update_scale after every load or transform.
  std::int32_t noise_level = 0;
  double spectrum_max = 1'000'000.0;
};

// Sets a vendor parameter, replacing an earlier value of the same name (a re-read sets it again).
void set_vendor_param(DataSet& ds, std::string_view name, std::string value);

} // namespace vt
