#pragma once

#include "core/loaders.h"

namespace vt {

// Installs the spectrometer readers of this layer into the workspace's loader slots.
void register_readers(Loaders& loaders);

} // namespace vt
