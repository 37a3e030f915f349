/*
 * Tests load_startup_settings and the preferences dialog flow built from read_preferences,
 * edit_preferences and apply_preferences. load_startup_settings copies stored [Preferences]
 * values, or their defaults, into the workspace, and warns about an unknown simulation mode. A
 * fixture has no settings file until one is written, so the defaults can be checked against it.
 * edit_preferences writes every value when the platform returns edited preferences, and writes
 * nothing on Cancel. Only the live switches apply at once, while the data format and simulation
 * mode wait for the next load_startup_settings.
 */
#include "core/settings.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vt {
namespace {

using test::WorkspaceFixture;

TEST(StartupSettings, FreshInstallation)
{
  WorkspaceFixture f;
  // Nonzero values are preset to prove that the defaults overwrite them.
  f.ws.data.DataFormat = 5;
  f.ws.data.SimMode = 3;
  load_startup_settings(f.ws);
  EXPECT_EQ(f.ws.data.DataFormat, format_bruker);
  EXPECT_EQ(f.ws.data.SimMode, 0);
  EXPECT_EQ(f.ws.live.auto_load, 1);
  EXPECT_EQ(f.ws.live.auto_save, 1);
  EXPECT_EQ(f.ws.live.peak_rotation, 0);
  EXPECT_TRUE(f.platform.messages().empty());
  // The dialog shows the format the program starts with, so that OK does not switch it.
  EXPECT_EQ(read_preferences(f.ws).data_format, f.ws.data.DataFormat);
}

TEST(StartupSettings, StoredValuesAndTheirFallbacks)
{
  struct Case {
    const char* ini;
    std::uint16_t format, sim;
    const char* warning;
  } cases[] = {
    {"Data Format=3\nSim Mode=1\n", format_varian, 3, nullptr},
    {"Data Format=5\nSim Mode=0\n", format_tecmag, 0, nullptr},
    {"Data Format=8\n", format_bruker, 0, nullptr},      // JCAMP-DX is no start-up format
    {"Data Format=-4\n", format_bruker, 0, nullptr},
    {"Data Format=abc\n", format_bruker, 0, nullptr},    // unreadable: default, silently
    {"Sim Mode=2\n", format_bruker, 0, "Unknown simulation mode: 2 in registry"},
    {"Sim Mode=-1\n", format_bruker, 0, "Unknown simulation mode: -1 in registry"},
  };
  for (const auto& c : cases) {
    WorkspaceFixture f;
    test::write_bytes(f.store.path(), std::string("[Preferences]\n") + c.ini);
    load_startup_settings(f.ws);
    EXPECT_EQ(f.ws.data.DataFormat, c.format) << c.ini;
    EXPECT_EQ(f.ws.data.SimMode, c.sim) << c.ini;
    if (c.warning)
      EXPECT_EQ(f.platform.messages(Icon::warning), std::vector<std::string>{c.warning});
    else
      EXPECT_TRUE(f.platform.messages().empty()) << c.ini;
  }
}

TEST(StartupSettings, LinuxDefaultsForTheTextValues)
{
  WorkspaceFixture f;
  // The default folder falls back to "/" when HOME is unset.
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/";
  EXPECT_EQ(get_setting_text(f.ws, "Default Folder"), home);
  EXPECT_EQ(get_setting_text(f.ws, "Acrobat Reader"), "xdg-open");
  EXPECT_NE(get_setting_text(f.ws, "Scratch Folder").find("veltrosan"), std::string::npos);
  EXPECT_EQ(get_setting_text(f.ws, "Nothing Stored", "fallback"), "fallback");
  EXPECT_EQ(get_setting_int(f.ws, "Nothing Stored", 42), 42);
}

TEST(Preferences, OkWritesEveryValueAndAppliesTheSwitches)
{
  WorkspaceFixture f;
  Preferences p = read_preferences(f.ws);
  p.default_folder = "/data/nmr";
  // A data_format of 3 is expected back as Varian after the next start.
  p.data_format = 3;
  p.auto_save = 0;
  p.auto_load = 0;
  p.peak_rotation = 1;
  p.sim_mode = 1;
  p.threads = 3;
  // The platform returns these edited values as if OK was pressed, and the test expects
  // edit_preferences to return 1.
  f.platform.edited_preferences = p;
  EXPECT_EQ(edit_preferences(f.ws), 1);
  EXPECT_EQ(f.platform.messages(Icon::information), std::vector<std::string>{"Preferences Dialog:\n  Updating Registry"});
  EXPECT_EQ(f.ws.live.auto_save, 0);
  EXPECT_EQ(f.ws.live.auto_load, 0);
  EXPECT_EQ(f.ws.live.peak_rotation, 1);
  EXPECT_EQ(f.ws.live.threads, 3);
  EXPECT_EQ(f.ws.data.DataFormat, format_bruker) << "the format takes effect at the next start";
  EXPECT_EQ(f.ws.data.SimMode, 0);

  const auto again = read_preferences(f.ws);
  EXPECT_EQ(again.default_folder, "/data/nmr");
  EXPECT_EQ(again.data_format, 3);
  EXPECT_EQ(again.sim_mode, 1);
  EXPECT_EQ(again.threads, 3);
  const auto text = test::read_text(f.store.path());
  for (const char* name : {"Default Folder", "Data Format", "Peak Rotation", "Scratch Folder", "Module Folder", "Sim Mode",
                           "Module Name", "Input Name", "Output Name", "Input Redirect", "Acrobat Reader", "Auto Save",
                           "Auto Load", "Threads"})
    EXPECT_NE(text.find(std::string(name) + "="), std::string::npos) << name;

  // threads is zeroed, so a reload must read 3 from the store. The stored Sim Mode of 1 comes back
  // as SimMode 3.
  f.ws.live.threads = 0;
  load_startup_settings(f.ws);
  EXPECT_EQ(f.ws.live.threads, 3);
  EXPECT_EQ(f.ws.data.DataFormat, format_varian);
  EXPECT_EQ(f.ws.data.SimMode, 3);
}

TEST(Preferences, CancelWritesNothing)
{
  WorkspaceFixture f;
  EXPECT_EQ(edit_preferences(f.ws), 0);
  // Cancel leaves the store with no file at all.
  EXPECT_FALSE(std::filesystem::exists(f.store.path()));
  EXPECT_TRUE(f.platform.messages().empty());
}

TEST(Preferences, UnknownSectionsSurviveARewrite)
{
  WorkspaceFixture f;
  // The [Window] section is unknown to the preferences and must survive the rewrite, while Auto
  // Save 0 is still read back.
  test::write_bytes(f.store.path(), "[Window]\nGeometry=1 2 3 4\n[Preferences]\nAuto Save=0\n");
  ASSERT_TRUE(apply_preferences(f.ws, read_preferences(f.ws)));
  const auto text = test::read_text(f.store.path());
  EXPECT_NE(text.find("Geometry=1 2 3 4"), std::string::npos);
  EXPECT_EQ(get_setting_int(f.ws, "Auto Save", 1), 0);
}

} // namespace
} // namespace vt
