#include "import/register_readers.h"

namespace vt {

void register_readers(Loaders& loaders)
{
  (void)loaders;
}

} // namespace vt
