/*
 * Checks that the text readers refuse paths that are not regular files, that LineReader cuts lines
 * as fgets would and stops at its byte bound, and that loading data or settings through a FIFO
 * neither blocks nor uses extreme point counts. It also checks that work files and the error log
 * replace a planted link or FIFO instead of writing through it, and that an atomic write never
 * writes through a link, leaves the old file when abandoned and leaves no temporary behind. Each
 * test builds its files in its own temporary folder.
 */
#include "core/open_data_set.h"
#include "core/settings_store.h"
#include "core/text_file.h"
#include "import/register_readers.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace vt {
namespace {

using test::read_text;
using test::TempDir;
using test::write_bytes;

namespace fs = std::filesystem;

// Every kind of path that is not a regular file and would block, or never end, when read.
struct SpecialFiles {
  TempDir tmp;
  fs::path fifo = tmp / "fifo";
  fs::path zero_link = tmp / "zero";
  fs::path folder = tmp / "folder";
  // The FIFO has no writer, so any reader that opened it for reading would wait forever; the link
  // to /dev/zero would never reach an end of file.
  SpecialFiles()
  {
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", zero_link);
    fs::create_directory(folder);
  }
  // /dev/null is added as a character device that exists on every such system.
  std::vector<fs::path> all() const { return {fifo, zero_link, folder, "/dev/null"}; }
};

TEST(SpecialFiles, TextReadersRefuseWhatIsNotARegularFile)
{
  SpecialFiles s;
  for (const auto& path : s.all()) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(open_regular_file(path), nullptr);
    // The 64 is the piece size in characters; the reader must already fail to open.
    EXPECT_FALSE(LineReader(path, 64).is_open());
    EXPECT_FALSE(read_whole_file(path, 1 << 20));
    EXPECT_FALSE(read_first_line(path, 70));
  }
  // A link to a regular file is still followed for reading: data folders may be links.
  write_bytes(s.tmp / "real", "first line\n");
  fs::create_symlink(s.tmp / "real", s.tmp / "link");
  EXPECT_EQ(read_first_line(s.tmp / "link", 70), "first line");
}

TEST(SpecialFiles, LineReaderStopsAtItsByteBound)
{
  TempDir tmp;
  write_bytes(tmp / "long", std::string(100, 'x') + "\n" + std::string(100, 'y') + "\n");
  // The third argument is the byte bound: 64 keeps 63 characters per piece, leaving room for the
  // NUL.
  LineReader reader(tmp / "long", 64, 150);
  std::string line;
  int lines = 0;
  while (reader.next(line)) ++lines;
  // Pieces of 63 and 37 characters (+ LF); the next piece would end beyond byte 150.
  EXPECT_EQ(lines, 2);
}

TEST(LineReaderPieces, AsFgetsCutsThem)
{
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
    {"LF, CR LF and a last line without an end", "a=1\r\nb=2\nc=3", {"a=1", "b=2", "c=3"}},
    {"a NUL ends the text kept, not the line", std::string("ab\0cd\nxy\n", 9), {"ab", "xy"}},
    {"a long line in pieces of 7", "0123456789abcdef\nz\n", {"0123456", "789abcd", "ef", "z"}},
    {"a lone CR is kept in the line", "a\rb\n", {"a\rb"}},
    {"empty lines stay", "\n\nq\n", {"", "", "q"}},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    write_bytes(tmp / "f", c.bytes);
    // With 8 the reader keeps at most 7 characters per piece, as fgets with an eight-byte buffer
    // would.
    LineReader reader(tmp / "f", 8);
    std::vector<std::string> got;
    std::string line;
    while (reader.next(line)) got.push_back(line);
    EXPECT_EQ(got, c.lines) << c.what;
  }
}

TEST(SpecialFiles, AFifoAsTitleOrSettingsFileDoesNotBlock)
{
  test::WorkspaceFixture f;
  register_readers(f.ws.loaders);
  f.ws.live.auto_load = 0;
  const auto dir = f.tmp / "exp/1";
  write_bytes(dir / "acqus", "##$TD= 16\n##$SW= 10.0\n##$SFO1= 400.1\n##$AQ_mod= 1\n##$DECIM= 1\n");
  write_bytes(dir / "pdata/1/procs", "##$SF= 400.1\n##$SI= 8\n");
  write_bytes(dir / "fid", test::int32_le(std::vector<std::int32_t>(16, 7)));
  // The title of this data set is a FIFO; the load must succeed and leave the title empty instead
  // of waiting for a writer.
  ASSERT_EQ(::mkfifo((dir / "pdata/1/title").c_str(), 0600), 0);
  EXPECT_EQ(open_document(f.ws, (dir / "fid").string()), 1);
  EXPECT_EQ(f.ws.data.Title, "");

  const auto settings = f.tmp / "settings-fifo.ini";
  ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
  SettingsStore store(settings);
  // The settings file is a FIFO too, so reading a section must fail at once.
  EXPECT_FALSE(store.read("Data Format"));
}

TEST(SpecialFiles, ExtremePointCountsAreIgnoredNotUsed)
{
  test::WorkspaceFixture f;
  register_readers(f.ws.loaders);
  f.ws.live.auto_load = 0;
  const auto dir = f.tmp / "exp/1";
  // TD and SI hold the smallest 32-bit value, which must be rejected, not used as a point count.
  write_bytes(dir / "acqus", "##$TD= -2147483648\n##$SW= 10.0\n##$SFO1= 400.1\n##$AQ_mod= 1\n##$DECIM= 1\n");
  write_bytes(dir / "pdata/1/procs", "##$SF= 400.1\n##$SI= -2147483648\n");
  write_bytes(dir / "fid", test::int32_le(std::vector<std::int32_t>(16, 7)));
  // Nothing tells the program how many points there are: the load fails cleanly.
  EXPECT_EQ(open_document(f.ws, (dir / "fid").string()), 0);
  EXPECT_EQ(f.ws.data.F2Data.TD, 0);
  EXPECT_EQ(f.ws.data.F2Proc.SI, ParamRecord{}.SI) << "the start-up value stays";
}

TEST(WorkFiles, WritingNeverGoesThroughAPlantedLink)
{
  TempDir tmp;
  const auto target = tmp / "precious";
  write_bytes(target, "keep me");
  struct Case {
    const char* what;
    std::function<bool(const fs::path&)> write;
  } cases[] = {
    {"atomic write", [](const fs::path& p) { return write_file_atomically(p, "new"); }},
    {"work file", [](const fs::path& p) {
       std::FILE* f = open_work_file(p, "w");
       if (!f) return false;
       std::fputs("new", f);
       return std::fclose(f) == 0;
     }},
    {"appended work file", [](const fs::path& p) {
       std::FILE* f = open_work_file(p, "a");
       if (!f) return false;
       std::fputs("new", f);
       return std::fclose(f) == 0;
     }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto link = tmp / "work";
    fs::remove(link);
    // The work name is a link to the precious file; after the write it must be a regular file of
    // its own.
    fs::create_symlink(target, link);
    ASSERT_TRUE(c.write(link));
    EXPECT_EQ(read_text(target), "keep me");
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(read_text(link), "new");
  }
  // The temporary name of an atomic write is predictable; a link planted there is no way in.
  const auto path = tmp / "1D_par";
  auto tmp_name = path;
  // The temporary name is the target name plus ".tmp" and the process id.
  tmp_name += ".tmp" + std::to_string(::getpid());
  fs::create_symlink(target, tmp_name);
  ASSERT_TRUE(write_file_atomically(path, "par"));
  EXPECT_EQ(read_text(target), "keep me");
  EXPECT_EQ(read_text(path), "par");
  // symlink_status does not follow the link, so this checks that the planted link itself is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp_name)));
}

TEST(WorkFiles, AFifoInAWorkFilesPlaceIsReplacedAndAFolderIsKept)
{
  TempDir tmp;
  const auto fifo = tmp / "sim_out.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::FILE* f = open_work_file(fifo, "w");  // would wait for a reader forever if it blocked
  ASSERT_NE(f, nullptr);
  std::fputs("report", f);
  std::fclose(f);
  EXPECT_EQ(read_text(fifo), "report");

  const auto folder = tmp / "TRANS01";
  fs::create_directory(folder);
  write_bytes(folder / "inside", "user file");
  // A folder in the place of a work file is refused, and the files inside it stay untouched.
  EXPECT_EQ(open_work_file(folder, "w"), nullptr);
  EXPECT_EQ(read_text(folder / "inside"), "user file");
}

TEST(WorkFiles, TheErrorLogIsNotWrittenThroughALink)
{
  test::WorkspaceFixture f;
  const auto target = f.tmp / "precious";
  write_bytes(target, "keep me");
  fs::create_symlink(target, f.tmp / "sw_error.txt");
  f.platform.set_work_dir(f.tmp.path());
  // The error log in the work folder is a link to the precious file, which must keep its content.
  f.platform.report_error("Cannot read 'fid'");
  EXPECT_EQ(read_text(target), "keep me");
  EXPECT_NE(read_text(f.tmp / "sw_error.txt").find(": Cannot read 'fid'\n"), std::string::npos);
}

TEST(WorkFiles, AFailedAtomicWriteLeavesTheOldFileAndNoTemporary)
{
  TempDir tmp;
  const auto path = tmp / "1D_par";
  write_bytes(path, "old");
  {
    // AtomicFile writes to a temporary; destroying it without commit must delete that temporary.
    AtomicFile out(path);
    ASSERT_TRUE(out.write("new", 3));
    // Abandoned before commit, as after a failed write of another file of the same save.
  }
  EXPECT_EQ(read_text(path), "old");
  // Only the original file is left in the folder, so no temporary remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
  // A folder that does not exist cannot take the temporary file.
  EXPECT_FALSE(write_file_atomically(tmp / "missing/1D_par", "new"));
}

} // namespace
} // namespace vt
