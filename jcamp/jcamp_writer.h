#pragma once

#include <filesystem>

namespace vt {

struct Workspace;

// JCAMP-DX export. Each returns the points written (a multiple of 4 for the 16-bit forms), 0
// when there is nothing to write, -1 when the file cannot be created.

// The real 1D spectrum scaled so that the vertical-scale maximum is 32760, four ordinates a line.
long long write_jdx(Workspace& ws, const std::filesystem::path& path);
// Column c / row r of the 2D matrix RR, scaled to its own largest value.
long long write_jdx_column(Workspace& ws, const std::filesystem::path& path, long long c);
long long write_jdx_row(Workspace& ws, const std::filesystem::path& path, long long r);
// The real 1D spectrum as it is held, 32-bit integers in DIFDUP form: nothing below the
// 16-bit scale is lost.
long long write_jdx_full(Workspace& ws, const std::filesystem::path& path);

// File menu commands.
void save_jdx(Workspace& ws);
void save_jdx_as(Workspace& ws);
void save_jdx_full_as(Workspace& ws);
void save_jdx_columns(Workspace& ws);
void save_jdx_rows(Workspace& ws);

} // namespace vt
