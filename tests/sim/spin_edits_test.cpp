/*
 * Tests the dialog-facing edits of the spin systems: choosing one of four systems, the shift, J,
 * D, spin and option tables, the panel rate constant, adopting the working file, and loading
 * fitted parameters. The *_table functions read dialog rows from the model, and the matching
 * edit_* functions write them back. An accepted edit returns 1 and rewrites the working
 * spin_system in the fixture folder to equal spin_file_text of the model, which expect_written
 * checks. The refusals tested here return 0 and leave no working file. With ws.sim.debug set, the
 * table loaders post a message through the platform.
 */
#include "sim/spin_edits.h"

#include "sim/spin_file.h"
#include "sim/spin_system.h"
#include "tests/sim/sim_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace vt {
namespace {

using test::group;
using test::read_text;
using test::write_bytes;
using test::WorkspaceFixture;

// The working spin_system holds exactly what the model now says.
void expect_written(const WorkspaceFixture& f)
{
  // An ASSERT here only returns from this helper, so a missing file still lets the calling test
  // run on and report its own failures.
  ASSERT_TRUE(std::filesystem::exists(f.tmp / "spin_system"));
  EXPECT_EQ(read_text(f.tmp / "spin_system"), spin_file_text(f.ws));
}

// Sets up A as a plain 1H group, B as a varied 1H pair, and C as a 13C pair of two.
void three_groups(SpinSystem& s)
{
  s.groups[1] = group("1", 10.0, "1H", 1, "A");
  s.groups[2] = group("2*1", 20.0, "1H", 1, "B", 1);
  s.groups[3] = group("2*2", 30.0, "13C", 1, "C");
}

TEST(SpinEdits, SelectsOneOfFourSystems)
{
  WorkspaceFixture f;
  f.ws.sim.systems[2].groups[1] = group("1", 5.0, "1H", 1, "third");
  // The number is 1-based, so system 3 becomes active index 2.
  EXPECT_EQ(select_spin_system(f.ws, 3), 1);
  EXPECT_EQ(f.ws.sim.active, 2);
  expect_written(f);
  EXPECT_TRUE(test::contains(read_text(f.tmp / "spin_system"), "name=third"));

  std::filesystem::remove(f.tmp / "spin_system");
  // The file is removed first so the test can show that refused numbers outside 1..4 write nothing
  // and keep the active system.
  for (int refused : {0, 5, -1}) {
    EXPECT_EQ(select_spin_system(f.ws, refused), 0);
    EXPECT_EQ(f.ws.sim.active, 2);
  }
  EXPECT_FALSE(std::filesystem::exists(f.tmp / "spin_system"));
}

TEST(SpinEdits, ShiftTableDropsEmptyRowsAndMovesCouplingsAlong)
{
  WorkspaceFixture f;
  f.ws.sim.debug = true;
  SpinSystem& s = f.ws.sim.system();
  three_groups(s);
  // Spins are stored doubled, so 3 stands for 3/2.
  s.groups[3].spin = 3;
  s.J[1][3] = 5.0;
  s.J[3][3] = 9.0;
  s.vary_J[1][3] = 1;
  s.J[1][2] = 7.0;
  s.D[1][3] = 2.0;
  s.vary_D[1][3] = 1;

  // Rows are 0-based, so rows[i] edits group i+1.
  ShiftTable rows = shift_table(f.ws);
  EXPECT_EQ(f.platform.messages(), std::vector<std::string>{"loading shifts for system 1"});
  EXPECT_EQ(rows[1].label, "2*1");
  EXPECT_EQ(rows[1].vary, 1);
  // An empty label drops group B. Later groups move up, so C's J(1,3), J(3,3), D(1,3) and their
  // vary flags move to (1,2), (2,2) and (1,2), replacing B's J(1,2) of 7.
  rows[1].label = "";                 // group B goes
  rows[2].name = "C new(1), x y";     // characters the file cannot carry are dropped
  rows[2].shift = 31.5;
  // Row 4 is group 5. With B gone and slot 4 empty, it becomes group 3, and its name is cut to 15
  // characters.
  rows[4] = {"3", "averyveryverylongname", "19F", 40.0, 1};
  // A NaN shift on an unused row does not block the edit.
  rows[5].shift = std::numeric_limits<double>::quiet_NaN();
  ASSERT_EQ(edit_shift_table(f.ws, rows), 1);

  EXPECT_EQ(group_count(s), 3);
  EXPECT_EQ(s.groups[2].label, "2*2");
  EXPECT_EQ(s.groups[2].name, "Cnew1xy");
  EXPECT_EQ(s.groups[2].spin, 3);
  EXPECT_DOUBLE_EQ(s.groups[2].shift, 31.5);
  EXPECT_DOUBLE_EQ(s.J[1][2], 5.0);  // was J(1,3)
  EXPECT_DOUBLE_EQ(s.J[2][2], 9.0);
  EXPECT_EQ(s.vary_J[1][2], 1);
  EXPECT_DOUBLE_EQ(s.D[1][2], 2.0);
  EXPECT_EQ(s.vary_D[1][2], 1);
  EXPECT_EQ(s.J[1][3], 0.0);
  EXPECT_EQ(s.groups[3].name, "averyveryverylo");
  EXPECT_EQ(s.groups[3].vary, 1);
  EXPECT_FALSE(s.groups[4].used());
  // The three varied parameters are the new group 3's shift, J(1,2) and D(1,2).
  EXPECT_EQ(f.ws.sim.param_count, 3);
  expect_written(f);
}

TEST(SpinEdits, ShiftTableRefusesALabelTheFileCannotCarry)
{
  WorkspaceFixture f;
  three_groups(f.ws.sim.system());
  ShiftTable rows = shift_table(f.ws);
  rows[0].label = "x1";
  // A refused table leaves both the model and the file untouched, and the error names the group.
  EXPECT_EQ(edit_shift_table(f.ws, rows), 0);
  EXPECT_EQ(f.platform.messages(Icon::error),
            std::vector<std::string>{"Group 1: the multiplicity must be a number of nuclei or 2*n"});
  EXPECT_EQ(f.ws.sim.system().groups[1].label, "1");
  EXPECT_FALSE(std::filesystem::exists(f.tmp / "spin_system"));
}

TEST(SpinEdits, ShiftTableProblemsTheFileCannotCarry)
{
  struct Case {
    const char* name;
    ShiftRow row2;
    std::string problem;
  };
  const std::string label = "Group 2: the multiplicity must be a number of nuclei or 2*n (n = 1, 2 or 3)";
  // The cases show the limits. A label is a plain count or 2*n with n from 1 to 3. Names may have
  // up to 15 characters and species up to 19. Empty labels are not checked. Empty names never
  // clash. Names are compared after dropping the characters the file cannot carry, so "A ()"
  // clashes with "A".
  const Case cases[] = {
    {"count", {"12", "B", "1H", 0.0, 0}, ""},
    {"pair", {"2*3", "B", "1H", 0.0, 0}, ""},
    {"unused slot keeps any text", {"", "A", std::string(30, 's'), 0.0, 0}, ""},
    {"unnamed groups do not clash", {"1", "", "1H", 0.0, 0}, ""},
    {"pair of four", {"2*4", "B", "1H", 0.0, 0}, label},
    {"pair of three", {"3*1", "B", "1H", 0.0, 0}, label},
    {"decimal", {"1.5", "B", "1H", 0.0, 0}, label},
    {"letters", {"x", "B", "1H", 0.0, 0}, label},
    {"name of 15", {"1", std::string(15, 'n'), "1H", 0.0, 0}, ""},
    {"name of 16", {"1", std::string(16, 'n'), "1H", 0.0, 0}, "Group 2: the name is longer than 15 characters"},
    {"species of 19", {"1", "B", std::string(19, 's'), 0.0, 0}, ""},
    {"species of 20", {"1", "B", std::string(20, 's'), 0.0, 0}, "Group 2: the species is longer than 19 characters"},
    {"same name", {"1", "A", "1H", 0.0, 0}, "Groups 1 and 2 have the same name A"},
    {"same name once cleaned", {"1", "A ()", "1H", 0.0, 0}, "Groups 1 and 2 have the same name A"},
  };
  for (const auto& c : cases) {
    ShiftTable rows{};
    rows[0] = {"1", "A", "1H", 0.0, 0};
    rows[1] = c.row2;
    EXPECT_EQ(shift_table_problem(rows), c.problem) << c.name;
  }
}

TEST(SpinEdits, PanelRateConstantIsClampedAndWritten)
{
  struct Case {
    double typed;
    double stored;
  };
  // Values clamp to the range 0 to 1e7. NaN keeps the previous 42. The value is stored at
  // RC[1][2], and the file is rewritten either way.
  const Case cases[] = {{250.0, 250.0}, {-5.0, 0.0}, {2e7, 1e7}, {std::numeric_limits<double>::quiet_NaN(), 42.0}};
  for (const auto& c : cases) {
    WorkspaceFixture f;
    f.ws.sim.exchange.RC[1][2] = 42.0;
    three_groups(f.ws.sim.system());
    EXPECT_EQ(set_panel_rate_constant(f.ws, c.typed), 1);
    EXPECT_EQ(f.ws.sim.exchange.RC[1][2], c.stored) << c.typed;
    expect_written(f);
  }
}

TEST(SpinEdits, DialogsAdoptTheWorkingFileOnlyWhenNothingIsLoaded)
{
  // The hand-written file has irregular spacing, so an unchanged file shows that adoption reads it
  // without rewriting it.
  const std::string hand = "# optimize=no\n\nby hand\n\nspecies=1H\n1  100.0  name=A\n1  200.0  name=B\n\n\nj(A,B)  7.5\n\n";
  {
    WorkspaceFixture f;
    write_bytes(f.tmp / "spin_system", hand);
    EXPECT_TRUE(adopt_working_spins(f.ws));
    EXPECT_EQ(group_count(f.ws.sim.system()), 2);
    EXPECT_DOUBLE_EQ(f.ws.sim.system().J[1][2], 7.5);
    EXPECT_EQ(read_text(f.tmp / "spin_system"), hand);
  }
  {
    // Something entered already: the model is what the user edits, the file is not read.
    WorkspaceFixture f;
    write_bytes(f.tmp / "spin_system", hand);
    // A group in any of the four systems counts as loaded, even when that system is not the active
    // one, which here stays empty.
    f.ws.sim.systems[3].groups[1] = group("1", 5.0, "1H", 1, "Z");
    EXPECT_FALSE(adopt_working_spins(f.ws));
    EXPECT_EQ(group_count(f.ws.sim.system()), 0);
  }
  {
    // A file without groups (or none at all) leaves the empty model.
    WorkspaceFixture f;
    EXPECT_FALSE(adopt_working_spins(f.ws));
    write_bytes(f.tmp / "spin_system", "# optimize=no\n\nempty\n\n");
    EXPECT_FALSE(adopt_working_spins(f.ws));
    EXPECT_TRUE(holds_no_system(f.ws.sim));
  }
}

TEST(SpinEdits, CouplingTablesListThePairsTheDialogsShow)
{
  WorkspaceFixture f;
  f.ws.sim.debug = true;
  SpinSystem& s = f.ws.sim.system();
  three_groups(s);
  s.J[1][2] = 7.0;
  s.J[3][2] = -1.0;
  s.vary_J[3][2] = 1;
  s.D[2][3] = 4.0;

  std::vector<std::string> j_text;
  // J rows cover a before b for every pair of groups, plus (b,a) and (a,a) only where both groups
  // are pairs. So A gets no J(1,1), while D rows include D(1,1). Each row reads "J(a,b) J(names) =
  // value", with six decimals and three trailing spaces.
  for (const CouplingRow& r : j_table(f.ws)) j_text.push_back(r.text);
  EXPECT_EQ(j_text, (std::vector<std::string>{
                        "J(1,2) J(A,B) = 7.000000   ", "J(1,3) J(A,C) = 0.000000   ", "J(2,2) J(B,B) = 0.000000   ",
                        "J(2,3) J(B,C) = 0.000000   ", "J(3,2) J(C,B) = -1.000000   ", "J(3,3) J(C,C) = 0.000000   "}));
  std::vector<std::string> d_text;
  for (const CouplingRow& r : d_table(f.ws)) d_text.push_back(r.text);
  EXPECT_EQ(d_text.size(), 6u);
  EXPECT_EQ(d_text[0], "D(1,1) D(A,A) = 0.000000   ");
  EXPECT_EQ(d_text[4], "D(2,3) D(B,C) = 4.000000   ");
  EXPECT_EQ(f.platform.messages(), (std::vector<std::string>{"loading J couplings for system 1\n n_shifts = 3",
                                                             "loading D couplings for system 1\n n_shifts = 3"}));
}

TEST(SpinEdits, CouplingEditsStoreValuesAndVaryFlags)
{
  WorkspaceFixture f;
  SpinSystem& s = f.ws.sim.system();
  three_groups(s);
  std::vector<CouplingRow> j = j_table(f.ws);
  j[0].value = 6.5;
  j[0].vary = 1;
  // A row naming a group that does not exist is ignored, and an infinite value is refused together
  // with its vary flag.
  j.push_back({3, 4, "", 1.0, 0});  // group 4 does not exist
  j.push_back({1, 3, "", std::numeric_limits<double>::infinity(), 1});
  ASSERT_EQ(edit_j_table(f.ws, j), 1);
  EXPECT_DOUBLE_EQ(s.J[1][2], 6.5);
  EXPECT_EQ(s.vary_J[1][2], 1);
  EXPECT_EQ(s.J[3][4], 0.0);
  EXPECT_EQ(s.J[1][3], 0.0);
  EXPECT_EQ(s.vary_J[1][3], 0);
  expect_written(f);

  // A D row given as (3,1) is stored at D[1][3], smaller index first.
  ASSERT_EQ(edit_d_table(f.ws, {{3, 1, "", 2.5, 1}}), 1);
  EXPECT_DOUBLE_EQ(s.D[1][3], 2.5);
  EXPECT_EQ(s.vary_D[1][3], 1);
  EXPECT_EQ(s.D[3][1], 0.0);
  EXPECT_EQ(f.ws.sim.param_count, 3);  // shift of B, J(1,2), D(1,3)
  expect_written(f);
}

TEST(SpinEdits, SpinTable)
{
  WorkspaceFixture f;
  three_groups(f.ws.sim.system());
  // Choice k stands for doubled spin k+1, so 2 gives 3, that is 3/2. Out-of-range choices 9 and -1
  // leave the spin at 1.
  EXPECT_EQ(spin_choices(), (std::vector<std::string>{"1/2", "1", "3/2", "2", "5/2", "3", "7/2", "4", "9/2"}));
  std::array<int, max_groups> choices = spin_table(f.ws);
  EXPECT_EQ(choices[0], 0);
  choices[0] = 2;   // 3/2
  choices[1] = 9;   // no such choice
  choices[2] = -1;
  ASSERT_EQ(edit_spin_table(f.ws, choices), 1);
  EXPECT_EQ(f.ws.sim.system().groups[1].spin, 3);
  EXPECT_EQ(f.ws.sim.system().groups[2].spin, 1);
  EXPECT_EQ(f.ws.sim.system().groups[3].spin, 1);
  expect_written(f);
}

TEST(SpinEdits, OptionTable)
{
  WorkspaceFixture f;
  std::array<OptionSlot, option_slot_count> options{};
  options[0] = {"optimize", "yes"};
  // Spaces are dropped from names. Spaces and '=' are dropped from values. Names are cut to 15
  // characters.
  options[1] = {"line width", "a=b 0.3"};
  options[2] = {"averyveryverylongname", "1"};
  ASSERT_EQ(edit_option_table(f.ws, options), 1);
  EXPECT_EQ(f.ws.sim.options[1].name, "linewidth");
  EXPECT_EQ(f.ws.sim.options[1].value, "ab0.3");
  EXPECT_EQ(f.ws.sim.options[2].name, "averyveryverylo");
  EXPECT_EQ(f.ws.sim.options[5].name, "");
  expect_written(f);
}

TEST(SpinEdits, LoadOptimizedParameters)
{
  WorkspaceFixture f;
  SpinSystem& s = f.ws.sim.system();
  three_groups(s);
  // Without fitted parameters, nothing changes: the call returns 0 and sets a status message.
  EXPECT_EQ(load_optimized_parameters(f.ws), 0);  // no fit yet: said so, nothing changed
  EXPECT_EQ(f.platform.status_text, "No optimized parameters: run a simulation with optimize on first");
  EXPECT_FALSE(std::filesystem::exists(f.tmp / "spin_system"));

  FittedParameters& fit = f.ws.sim.fitted;
  fit.present = true;
  // Fitted shifts are indexed by group from 1, and entry 0 is unused.
  fit.shift = {0.0, 11.0, 21.0, 31.0};
  fit.J[1][2] = 7.7;
  fit.J[3][2] = -0.5;
  fit.D[2][3] = 1.25;
  ASSERT_EQ(load_optimized_parameters(f.ws), 1);
  EXPECT_DOUBLE_EQ(s.groups[2].shift, 21.0);
  EXPECT_DOUBLE_EQ(s.J[1][2], 7.7);
  EXPECT_DOUBLE_EQ(s.J[3][2], -0.5);
  EXPECT_DOUBLE_EQ(s.D[2][3], 1.25);
  expect_written(f);
}

} // namespace
} // namespace vt
