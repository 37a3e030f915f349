#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

struct Workspace;

// The command-line driver; `shell` reads its command lines from in. Returns the process exit status.
int run_cli(const std::vector<std::string>& args, std::FILE* out, std::FILE* err, std::FILE* in = stdin);

// The data set as `info` prints it: records of both dimensions, mode, sizes, scale, title, status.
void print_info(const Workspace& ws, std::FILE* out);

// After process and shell: SI, the applied phases of F2Data, the transform divisor, the largest
// |real| point (value, index, Hz, ppm) and the status line.
void print_summary(const Workspace& ws, std::string_view status, std::FILE* out);

// Maps a --format name to its DataFormat code; -1 when unknown.
int format_code(const std::string& name);

} // namespace vt
