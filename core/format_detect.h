#pragma once

#include <optional>
#include <string>

namespace vt {

// A data file the open path can tell by its name and its first bytes, without the user changing
// the data-format setting first.
struct RecognisedFile {
  int format = 0;     // a DataFormat code
  std::string path;   // the data file to read (the .bin of a JEOL .hdr/.bin pair)
};

// JEOL Delta (.jdf, "JEOL.NMR"), Tecmag (.tnt, "TNT1"), JCAMP-DX with data (by its labels), a
// JEOL generic .hdr/.bin pair, and a Varian "fid" (procpar beside it, or a .fid folder holding a
// Varian file header). nullopt for anything else, which is then read by the data-format setting.
std::optional<RecognisedFile> recognise_data_file(const std::string& path);

} // namespace vt
