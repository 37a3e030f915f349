#pragma once

#include "core/data_set.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vt {

struct Workspace;

// Bruker XwinNMR/UXNMR data sets: parameter files (acqus, acqu2s, procs, proc, proc2), fid, ser.

// F2 parameter file (acqus, procs, proc) into F2Data/F2Proc. 1 when the file was opened and read
// to its end, 0 when it could not be opened (or is not a regular file).
int read_bruker_params(Workspace& ws, const std::filesystem::path& path);
// F1 parameter file (acqu2s, proc2) into F1Data/F1Proc; the same results.
int read_bruker_params_f1(Workspace& ws, const std::filesystem::path& path);

// The fid file into the raw FID: TD (F2Data) values, int32 or, with DTYPA 2, float64. Returns the
// bytes of the values read; 0 when the file holds no complete value (or TD <= 0), -1 when it
// cannot be opened or TD asks for far more than the file holds. Values past the end are 0.
long long read_bruker_fid(Workspace& ws, const std::filesystem::path& path);
// The ser file into the raw 2D rows: TD (F1Data) rows of TD (F2Data) values, each row starting on
// a 1024-byte boundary. Same results as read_bruker_fid; traces to errlog_bser in ws.work_dir.
long long read_bruker_ser(Workspace& ws, const std::filesystem::path& path);

// --- kernels ---

enum class BrukerDim { f2, f1 };

// What one parameter file gave, for the rules applied after its last line.
struct BrukerFileKeys {
  bool acquisition = false;  // it had TD: an acquisition file, not a processing one
  bool grpdly = false;       // GRPDLY converted
  bool dtypa = false;        // DTYPA converted
};

// Applies one line of a parameter file to the records of the dimension. Returns true when its
// key is one the dimension reads (whether or not the value converted).
bool apply_bruker_param_line(DataSet& ds, BrukerDim dim, std::string_view line, BrukerFileKeys& keys);
// After the last line: acquisition keys the acquisition file did not give fall back to 0, the
// detection mode follows AQ_mod and DECIM, and the parameters count as read (F2 only).
void finish_bruker_param_file(DataSet& ds, BrukerDim dim, const BrukerFileKeys& keys);

// Value conversions. Integers take the leading integer part as strtol does ("3637.33" -> 3637,
// saturated to the 32-bit range); floats take the leading number. nullopt when nothing converts
// or the number is not finite in the target type.
std::optional<std::int32_t> parse_bruker_int(std::string_view token);
std::optional<double> parse_bruker_double(std::string_view token);
std::optional<float> parse_bruker_float(std::string_view token);

// Bytes from the start of one FID in a ser file to the start of the next.
std::size_t bruker_ser_row_stride(std::size_t values_per_row, std::size_t value_size);

} // namespace vt
