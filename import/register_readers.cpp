/*
 * Installs the readers of this layer into the Loaders table. Code that holds only that table can
 * then reach the vendor readers and the processed-data loaders without including their headers.
 * Each slot gets one function, assigned directly where the signature already fits the slot.
 */
#include "import/register_readers.h"

#include "import/aspect_reader.h"
#include "import/bruker_reader.h"
#include "import/jeol_delta.h"
#include "import/jeol_reader.h"
#include "import/processed_files.h"
#include "import/tecmag_reader.h"
#include "import/varian_reader.h"

namespace vt {

void register_readers(Loaders& loaders)
{
  loaders.bruker_params = read_bruker_params;
  loaders.bruker_params_f1 = read_bruker_params_f1;
  loaders.bruker_fid = read_bruker_fid;
  loaders.bruker_ser = read_bruker_ser;
  loaders.varian_procpar = read_procpar;
  loaders.varian_fid = read_varian_fid;
  loaders.varian_fid_2d = read_varian_fid_2d;
  loaders.tecmag = read_tecmag_1d;
  loaders.tecmag_2d = read_tecmag_2d;
  // The disnmr slot takes only a workspace and a path, so this lambda adapts read_disnmr by always
  // passing true as its third argument.
  loaders.disnmr = [](Workspace& ws, const std::filesystem::path& path) { return read_disnmr(ws, path, true); };
  loaders.disnmr_fid = reread_disnmr_fid;
  loaders.jeol_header = read_jeol_header;
  loaders.jeol_data = read_jeol_data;
  loaders.jeol_delta = read_jeol_delta;
  loaders.jeol_delta_fid = read_jeol_delta_fid;
  loaders.load_processed_1d = read_processed_1d;
  loaders.load_processed_2d = read_processed_2d;
}

} // namespace vt
