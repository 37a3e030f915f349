#include "import/register_readers.h"

#include "import/bruker_reader.h"
#include "import/processed_files.h"

namespace vt {

void register_readers(Loaders& loaders)
{
  loaders.bruker_params = read_bruker_params;
  loaders.bruker_params_f1 = read_bruker_params_f1;
  loaders.bruker_fid = read_bruker_fid;
  loaders.bruker_ser = read_bruker_ser;
  loaders.load_processed_1d = read_processed_1d;
  loaders.load_processed_2d = read_processed_2d;
}

} // namespace vt
