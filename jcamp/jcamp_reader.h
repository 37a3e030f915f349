#pragma once

#include "core/loaders.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vt {

struct Workspace;
struct JcampBlock;
struct JcampFile;
struct ReferenceTrace;

// Opens a JCAMP-DX file as the 1D data set: an NMR spectrum fills the real (and imaginary)
// spectrum, an NMR FID the raw FID, which is transformed like any other. Returns the points
// read; -1 when the file cannot be opened, 0 when it holds no usable table or is damaged (the
// reason shown, nothing kept).
long long read_jdx(Workspace& ws, const std::filesystem::path& path);
// The FID of a JCAMP-DX file again, for the transform: values read, 0 when the file holds none.
long long read_jdx_fid(Workspace& ws, const std::filesystem::path& path);
// A spectrum of a JCAMP-DX file as the F1 or F2 reference trace of the 2D plot; the same results.
long long read_jdx_ref_f1(Workspace& ws, const std::filesystem::path& path);
long long read_jdx_ref_f2(Workspace& ws, const std::filesystem::path& path);

// The 2D panel's "Read" buttons: a file chooser, then the read above.
void read_f1_trace(Workspace& ws);
void read_f2_trace(Workspace& ws);

// Installs the JCAMP-DX readers into the loader slots.
void register_jcamp_readers(Loaders& loaders);

// --- kernels ---

// The block a reader takes: the first NMR block holding a table (LINK blocks never), else the
// first block holding one; nullptr when none does.
const JcampBlock* choose_nmr_block(const JcampFile& file);

// Ordinates as 32-bit integers at full resolution: integral ordinates that fit are kept as the
// file has them (any common factor aside); others are scaled so that the largest magnitude is
// 2^30. The same scale applies to every table given.
std::vector<std::vector<std::int32_t>> ordinates_as_integers(const std::vector<std::span<const double>>& tables,
                                                             const std::vector<double>& factors);

// Axis of a spectrum block: Hz of the first point and Hz per point (positive going right), from
// the table's abscissas, moved to the file's reference where its X is not referenced to 0 ppm.
struct JcampAxis {
  double left_hz = 0.0;
  double hz_per_point = 0.0;
  double width_hz = 0.0;  // first minus last abscissa
};
JcampAxis spectrum_axis(const JcampBlock& block, std::size_t points, double sf, double observe);

} // namespace vt
