#include "sim/scratch_io.h"

#include "tests/sim/sim_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace vt {
namespace {

namespace fs = std::filesystem;

// A file written again is a new file: a second name of the old one keeps the old bytes, which a
// truncation (flushed to disk on close by ext4) would have overwritten.
TEST(ScratchCreateFile, ReplacesARegularFileInsteadOfTruncatingIt)
{
  test::TempDir dir;
  const fs::path path = dir / "TRANS01";
  const fs::path other = dir / "old name";
  test::write_bytes(path, "old lines\n");
  fs::create_hard_link(path, other);
  std::FILE* f = scratch_io::create_file(path, "w");
  ASSERT_NE(f, nullptr);
  std::fputs("new\n", f);
  ASSERT_EQ(std::fclose(f), 0);
  EXPECT_EQ(test::read_text(path), "new\n");
  EXPECT_EQ(test::read_text(other), "old lines\n");
}

TEST(ScratchCreateFile, CreatesAMissingFileAndLeavesAFolderAlone)
{
  test::TempDir dir;
  std::FILE* f = scratch_io::create_file(dir / "scratch.2", "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(fs::is_regular_file(dir / "scratch.2"));

  fs::create_directory(dir / "sim_out.txt");
  test::write_bytes(dir / "sim_out.txt" / "kept", "x");
  EXPECT_EQ(scratch_io::create_file(dir / "sim_out.txt", "w"), nullptr);
  EXPECT_TRUE(fs::exists(dir / "sim_out.txt" / "kept"));
}

} // namespace
} // namespace vt
