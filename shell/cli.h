#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vt {

struct Workspace;

// The command-line driver. Returns the process exit status.
int run_cli(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// The data set as `info` prints it: records of both dimensions, mode, sizes, scale, title, status.
void print_info(const Workspace& ws, std::FILE* out);

// Maps a --format name to its DataFormat code; -1 when unknown.
int format_code(const std::string& name);

} // namespace vt
