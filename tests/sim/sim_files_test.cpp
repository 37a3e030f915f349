/*
 * Tests the four file commands of the simulation workspace against a scripted platform. Each
 * command takes its file name from the next entry queued in platform.files, where nullopt acts as
 * a cancelled chooser. The tests check the chooser's title, filter, start folder and save flag,
 * the status text and error messages each command leaves, and the files written in the fixture's
 * temp folder, including the working spin_system file. Round trips save with one fixture and read
 * the file into a fresh one, so nothing carries over except the file.
 */
#include "sim/sim_files.h"

#include "sim/spin_file.h"
#include "sim/spin_system.h"
#include "tests/sim/sim_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vt {
namespace {

namespace fs = std::filesystem;
using test::group;
using test::read_text;
using test::WorkspaceFixture;
using test::write_bytes;

TEST(SimFiles, ChoosersAndCancel)
{
  // Each command is paired with the chooser title it must show and with whether that chooser is a
  // save dialog.
  struct Case {
    const char* title;
    int (*command)(Workspace&);
    bool save;
  };
  for (const Case& c : {Case{"Save Spin System As:", save_spin_system_as, true},
                        Case{"Read Spin System File:", read_spin_system_file, false},
                        Case{"Read Assigned Transitions:", read_assigned_transitions, false},
                        Case{"Save Assigned Transitions As:", save_assigned_transitions_as, true}}) {
    SCOPED_TRACE(c.title);
    WorkspaceFixture f;
    // The stored "Default Folder" setting must become the chooser's start folder.
    ASSERT_TRUE(f.store.write({{"Default Folder", "/data/nmr"}}));
    // A nullopt answer cancels the chooser, so the command must return 0 and only the chooser call
    // is recorded.
    f.platform.files.push_back(std::nullopt);
    EXPECT_EQ(c.command(f.ws), 0);
    ASSERT_EQ(f.platform.file_choices.size(), 1u);
    const FileChoice& choice = f.platform.file_choices[0];
    EXPECT_EQ(choice.title, c.title);
    EXPECT_EQ(choice.filter, "all files (*.*)");
    EXPECT_EQ(choice.start_folder, "/data/nmr");
    EXPECT_EQ(choice.save, c.save);
    // Cancel: nothing shown, nothing written.
    EXPECT_EQ(f.platform.calls.size(), 1u);
    EXPECT_EQ(f.platform.redraws, 0);
    EXPECT_FALSE(fs::exists(f.tmp / "spin_system"));
  }
}

TEST(SimFiles, SaveAndReadSpinSystem)
{
  WorkspaceFixture f;
  // Group 1 gets label "1", shift 12.5 and name "A", and is marked as varied.
  f.ws.sim.system().groups[1] = group("1", 12.5, "1H", 1, "A", 1);
  f.platform.files.push_back((f.tmp / "mine.spin").string());
  // A successful save returns 1, and the file must hold exactly what spin_file_text makes of the
  // same workspace.
  EXPECT_EQ(save_spin_system_as(f.ws), 1);
  EXPECT_EQ(f.platform.status_text, "Spin system written");
  EXPECT_EQ(read_text(f.tmp / "mine.spin"), spin_file_text(f.ws));

  WorkspaceFixture g;
  // The file is read into system index 1, the active one, so the test can check that the group
  // lands there and that systems[0] stays empty.
  g.ws.sim.active = 1;
  g.platform.files.push_back((f.tmp / "mine.spin").string());
  EXPECT_EQ(read_spin_system_file(g.ws), 1);
  EXPECT_EQ(g.platform.status_text, "Spin system loaded");
  EXPECT_EQ(g.ws.sim.systems[1].groups[1].name, "A");
  EXPECT_EQ(group_count(g.ws.sim.systems[0]), 0);
  // Reading also rewrites the working spin_system file, byte for byte the same as the file that
  // was read.
  EXPECT_EQ(read_text(g.tmp / "spin_system"), read_text(f.tmp / "mine.spin"));
}

// The working file is written even when the chosen file is missing, from the unchanged model, so
// "name=kept" still appears in it.
TEST(SimFiles, AFailedReadStillWritesTheWorkingFile)
{
  WorkspaceFixture f;
  f.ws.sim.system().groups[1] = group("1", 12.5, "1H", 1, "kept");
  f.platform.files.push_back((f.tmp / "missing").string());
  EXPECT_EQ(read_spin_system_file(f.ws), 0);
  EXPECT_EQ(f.platform.messages(Icon::error), std::vector<std::string>{"Cannot read spin system file"});
  EXPECT_EQ(f.platform.status_text, "");
  EXPECT_TRUE(test::contains(read_text(f.tmp / "spin_system"), "name=kept"));
}

TEST(SimFiles, SaveFailureIsNotReportedAsSuccess)
{
  WorkspaceFixture f;
  // Both names lie in a folder that does not exist, so both saves fail. Each must report its own
  // error, return 0 and leave the status text empty.
  f.platform.files.push_back((f.tmp / "no folder" / "x").string());
  f.platform.files.push_back((f.tmp / "no folder" / "y").string());
  EXPECT_EQ(save_spin_system_as(f.ws), 0);
  EXPECT_EQ(save_assigned_transitions_as(f.ws), 0);
  EXPECT_EQ(f.platform.messages(Icon::error), (std::vector<std::string>{"Cannot open spin system file for writing",
                                                                        "Cannot write assigned transition file"}));
  EXPECT_EQ(f.platform.status_text, "");
}

TEST(SimFiles, AssignedTransitions)
{
  WorkspaceFixture f;
  // Assigned entries pair a line number with a frequency. In the saved text, {4, 120.5} becomes
  // "120.500000   line=4 ", unassigned frequencies get no line, and a blank line ends the file.
  f.ws.sim.asn.assigned = {{4, 120.5}, {2, 80.0}};
  f.ws.sim.asn.unassigned = {33.0};
  f.platform.files.push_back((f.tmp / "saved.asn").string());
  EXPECT_EQ(save_assigned_transitions_as(f.ws), 1);
  EXPECT_EQ(f.platform.status_text, "Assigned transitions written");
  EXPECT_EQ(read_text(f.tmp / "saved.asn"), "120.500000   line=4 \n80.000000   line=2 \n33.000000\n\n");

  WorkspaceFixture g;
  g.platform.files.push_back((f.tmp / "saved.asn").string());
  EXPECT_EQ(read_assigned_transitions(g.ws), 1);
  EXPECT_EQ(g.platform.status_text, "Assigned transitions loaded");
  // A successful read redraws once.
  EXPECT_EQ(g.platform.redraws, 1);
  ASSERT_EQ(g.ws.sim.asn.assigned.size(), 2u);
  EXPECT_EQ(g.ws.sim.asn.assigned[1].line, 2);
  EXPECT_EQ(g.ws.sim.asn.unassigned, std::vector<double>{33.0});

  // Files that yield no assignment are refused and leave what was loaded.
  write_bytes(f.tmp / "none.asn", "50.0\n60.0\n");
  // A file of only unassigned frequencies and a missing file are both refused, and the two loaded
  // assignments must survive each attempt.
  for (const fs::path& p : {f.tmp / "none.asn", f.tmp / "missing.asn"}) {
    g.platform.files.push_back(p.string());
    EXPECT_EQ(read_assigned_transitions(g.ws), 0);
    EXPECT_EQ(g.platform.messages(Icon::error).back(), "Cannot read assigned transition file");
    EXPECT_EQ(g.ws.sim.asn.assigned.size(), 2u);
  }
  // Each refused read still redraws once, so the count goes from 1 to 3.
  EXPECT_EQ(g.platform.redraws, 3);
}

} // namespace
} // namespace vt
