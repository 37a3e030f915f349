#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace vt {

struct Workspace;

// The readers that opening a data set calls. They live in layers above core (import/, jcamp/,
// proc2d/), which install themselves here; an empty slot is a reader this build does not have,
// and a load that needs it fails.
struct Loaders {
  using ParamReader = std::function<int(Workspace&, const std::filesystem::path&)>;
  using DataReader = std::function<long long(Workspace&, const std::filesystem::path&)>;
  using Step = std::function<int(Workspace&)>;

  // Bruker: parameter files return 1 when read, 0 when not opened; data files the bytes of the
  // values read: 0 when the file holds none, -1 when it cannot be opened or its TD asks for far
  // more than the file holds (both are failures).
  ParamReader bruker_params;
  ParamReader bruker_params_f1;
  DataReader bruker_fid;
  DataReader bruker_ser;

  // Varian: procpar (1 / 0), the FID of the selected block, the 2D fid file (bytes, <= 0 failure).
  ParamReader varian_procpar;
  DataReader varian_fid;
  DataReader varian_fid_2d;
  // DISNMR/DISMSL with the header flag set; JEOL header and data.
  ParamReader disnmr;
  // DISNMR/DISMSL re-read before a transform (header flag clear): the FID into the spectrum arrays.
  DataReader disnmr_fid;
  ParamReader jeol_header;
  DataReader jeol_data;
  // Tecmag: parameters and data together (bytes of data, 0 failure); the 1D one also re-reads
  // the FID before a transform.
  DataReader tecmag;
  DataReader tecmag_2d;
  // JEOL Delta (.jdf): parameters and data (1 / 0); the FID alone again before a transform (bytes).
  ParamReader jeol_delta;
  DataReader jeol_delta_fid;
  // JCAMP-DX: points read; the FID of a JCAMP-DX FID file again (values, 0 when it holds a
  // spectrum).
  DataReader jcamp;
  DataReader jcamp_fid;

  // Processed data beside the data set (Auto Load): points loaded, 0 when none.
  Step load_processed_1d;
  Step load_processed_2d;
  // After a 2D load: scale set-up; after a processed 2D load: peak, noise and contour levels.
  Step setup_2d_scale;
  Step refresh_2d_levels;
};

} // namespace vt
