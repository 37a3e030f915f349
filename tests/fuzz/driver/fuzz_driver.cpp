// libFuzzer entry: the target is named by the environment variable VT_FUZZ_TARGET;
// VT_FUZZ_TARGET=list prints the names and exits.
#include "fuzz/fuzz_targets.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {
const vt::fuzz::Target* chosen = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  const char* name = std::getenv("VT_FUZZ_TARGET");
  if (name && std::string_view(name) == "list") {
    for (const auto& t : vt::fuzz::targets()) std::printf("%.*s\n", static_cast<int>(t.name.size()), t.name.data());
    std::exit(0);
  }
  chosen = name ? vt::fuzz::find_target(name) : nullptr;
  if (!chosen) {
    std::fprintf(stderr, "set VT_FUZZ_TARGET to one of the names VT_FUZZ_TARGET=list prints\n");
    std::exit(2);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  chosen->run({data, size});
  return 0;
}
