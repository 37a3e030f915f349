#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vt {

struct Workspace;

// File chooser filter of JCAMP-DX files: the .dx of our own export first, then the other names
// files of other software carry.
inline constexpr const char* jcamp_file_filter = "JCAMP DX files (*.dx);;JCAMP-DX files (*.dx *.jdx *.jcamp)";

// File Open: chooses a file through the platform and loads it. Returns 1 when a data set was
// loaded, 0 on Cancel or failure. Both ways of opening accept an experiment folder for its data
// file and add what they open to the recent-file list.
int open_data_set(Workspace& ws);
// Opening a given path (recent-file list, start-up argument).
int open_document(Workspace& ws, const std::string& path);
// The data file of an experiment folder: its "fid", else its "ser"; nullopt when it holds neither.
// Any other path (a file, or one that does not exist) is returned as it is.
std::optional<std::string> experiment_data_file(const std::string& path);
// Select Block (Varian): asks for the block number and reloads in 1D.
void select_varian_block(Workspace& ws);

void set_data_format(Workspace& ws, int code);
void set_1d_mode(Workspace& ws);
void set_2d_mode(Workspace& ws);

// The two load sequences: 1 on success, 0 on failure.
int load_1d(Workspace& ws);
int load_2d(Workspace& ws);

// Dimensionality of a Varian experiment from its procpar: 2, 1, or -1 when unreadable.
int varian_dimensions(const std::filesystem::path& procpar);

// The document title the framework shows: the folder for Bruker and Varian, else the file name.
std::string document_title(const Workspace& ws);

} // namespace vt
