/*
 * Tests how the user guide is found and opened. find_user_guide searches the given folders in
 * order and takes the HTML form over Markdown within a folder. open_user_guide_in runs the
 * "Acrobat Reader" setting's program, or xdg-open when it is unset, on the found file; the
 * fixture's fake platform records each run and warning. The last test checks the real folders and
 * the Help action through Router.
 */
#include "shell/user_guide.h"

#include "shell/router.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vt {
namespace {

using test::write_bytes;

TEST(UserGuide, FirstFolderWinsAndHtmlBeforeMarkdown)
{
  // Each case names the files to create and the expected guide path relative to the temporary
  // folder, or nullopt when none should be found.
  struct Case {
    const char* name;
    std::vector<std::string> files;  // relative to the temporary folder
    std::optional<std::string> found;
  } cases[] = {
    {"both forms in the first folder", {"a/user-guide.md", "a/user-guide.html"}, "a/user-guide.html"},
    {"Markdown in the first folder beats HTML in the second", {"a/user-guide.md", "b/user-guide.html"}, "a/user-guide.md"},
    {"only the second folder", {"b/user-guide.md"}, "b/user-guide.md"},
    {"a folder of that name is no guide", {"a/user-guide.html/x", "b/user-guide.md"}, "b/user-guide.md"},
    {"nowhere", {"a/readme.md"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    // The content is the same for every file; only the paths decide the result.
    for (const auto& f : c.files) write_bytes(tmp / f, "# guide\n");
    // Folder a is listed before b, so a guide in a must win over any in b.
    const auto found = find_user_guide({tmp / "a", tmp / "b"});
    // ASSERT stops this case before the empty result below could be dereferenced.
    ASSERT_EQ(found.has_value(), c.found.has_value());
    if (found) {
      EXPECT_EQ(*found, tmp / *c.found);
    }
  }
}

TEST(UserGuide, OpensWithTheReaderSetting)
{
  struct Case {
    // settings is written to the store as the whole settings file; program is the expected first
    // argument.
    const char* settings;
    const char* program;
  } cases[] = {
    {"[Preferences]\n", "xdg-open"},
    {"[Preferences]\nAcrobat Reader=\n", "xdg-open"},
    {"[Preferences]\nAcrobat Reader=/opt/viewer/bin/view guide\n", "/opt/viewer/bin/view guide"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    test::WorkspaceFixture f;
    write_bytes(f.store.path(), c.settings);
    write_bytes(f.tmp / "docs/user-guide.md", "# guide\n");
    open_user_guide_in(f.ws, {f.tmp / "docs"});
    ASSERT_EQ(f.platform.program_runs.size(), 1u);
    // The reader path "/opt/viewer/bin/view guide" must stay one argument, not be split at its
    // space.
    EXPECT_EQ(f.platform.program_runs[0].argv,
              (std::vector<std::string>{c.program, (f.tmp / "docs/user-guide.md").string()}));
    EXPECT_TRUE(f.platform.messages().empty());
  }
}

TEST(UserGuide, FailuresSayWhereTheGuideIsOrWasLookedFor)
{
  {
    test::WorkspaceFixture f;
    write_bytes(f.tmp / "docs/user-guide.html", "<p>guide</p>\n");
    // The nonzero status makes the run fail, so the warning must name the program used and where
    // the guide is.
    f.platform.program_status = 3;
    open_user_guide_in(f.ws, {f.tmp / "docs"});
    EXPECT_EQ(f.platform.messages(Icon::warning),
              std::vector<std::string>{"The user guide could not be opened with 'xdg-open' (the \"Acrobat Reader\" "
                                       "setting).\nThe guide is " +
                                       (f.tmp / "docs/user-guide.html").string()});
  }
  {
    test::WorkspaceFixture f;
    // Neither folder exists, so nothing runs and the warning lists each searched folder on its own
    // line.
    open_user_guide_in(f.ws, {f.tmp / "here", f.tmp / "there"});
    EXPECT_TRUE(f.platform.program_runs.empty());
    EXPECT_EQ(f.platform.messages(Icon::warning),
              std::vector<std::string>{"The user guide (user-guide.html or user-guide.md) was not found in:\n" +
                                       (f.tmp / "here").string() + "\n" + (f.tmp / "there").string()});
  }
}

TEST(UserGuide, HelpItemFindsTheGuideOfThisBuild)
{
  // The build puts the guide beside the programs and the source tree keeps it: the menu item
  // finds one of them.
  const auto folders = user_guide_folders();
  ASSERT_FALSE(folders.empty());
  const auto guide = find_user_guide(folders);
  ASSERT_TRUE(guide.has_value());
  test::WorkspaceFixture f;
  // Going through Router covers the menu action's wiring; default settings mean xdg-open is
  // expected.
  Router router(f.ws);
  EXPECT_EQ(router.run(Action::user_guide), RunStatus::done);
  ASSERT_EQ(f.platform.program_runs.size(), 1u);
  EXPECT_EQ(f.platform.program_runs[0].argv, (std::vector<std::string>{"xdg-open", guide->string()}));
}

} // namespace
} // namespace vt
