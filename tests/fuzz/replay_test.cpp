#include "fuzz/fuzz_targets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vt::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes_of(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every input a fuzzer once crashed on, and every seed, goes through the same entry point again
// in the normal build: the fixed faults stay fixed. A folder is named after its target.
TEST(FuzzReplay, RegressionsAndSeedsRunCleanly)
{
  int replayed = 0;
  for (const char* kind : {"regressions", "seeds"}) {
    const fs::path root = fs::path(VT_FUZZ_DIR) / kind;
    if (!fs::is_directory(root)) continue;
    for (const auto& folder : fs::directory_iterator(root)) {
      if (!folder.is_directory()) continue;
      const Target* target = find_target(folder.path().filename().string());
      ASSERT_NE(target, nullptr) << "no fuzz target named " << folder.path();
      for (const auto& file : fs::directory_iterator(folder.path())) {
        SCOPED_TRACE(file.path().string());
        const auto input = bytes_of(file.path());
        target->run(input);
        ++replayed;
      }
    }
  }
  EXPECT_GT(replayed, 0) << "the seed folders are missing";
}

TEST(FuzzReplay, EveryTargetTakesEmptyAndSeparatorOnlyInputs)
{
  const std::string only_separators = std::string(separator) + std::string(separator) + std::string(separator);
  for (const auto& t : targets()) {
    SCOPED_TRACE(std::string(t.name));
    t.run({});
    t.run({reinterpret_cast<const std::uint8_t*>(only_separators.data()), only_separators.size()});
  }
}

} // namespace
} // namespace vt::fuzz
