/*
 * Tests the assigned-transition file: asn_trans_text and write_asn_trans write assigned entries as
 * a frequency and a line number and unassigned ones as a bare frequency; get_trans parses such a
 * file back, returning the assigned count or -1; read_assignments reads asn_trans from the
 * workspace into the model's assignments and observed lines, sorting, merging, dropping duplicates
 * and enforcing the limits. Progress and errors go to the simulation report, read back through
 * sim_out.
 */
#include "sim/assignments.h"

#include "sim/sim_report.h"
#include "tests/sim/sim_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace vt {
namespace {

using test::contains;
using test::read_text;
using test::sim_out;
using test::WorkspaceFixture;
using test::write_bytes;

TEST(AsnTrans, WriterFormatAndRoundTrip)
{
  AssignedTransitions asn;
  // Entries are {line, hz}; the assignment at -0.00005 Hz does not appear in the text while the
  // unassigned 0.0 does, and assigned lines keep their given order.
  asn.assigned = {{12, 1234.5}, {3, -0.00005}, {7, -88.25}};
  asn.unassigned = {500.125, 0.0};
  EXPECT_EQ(asn_trans_text(asn), "1234.500000   line=12 \n"
                                 "-88.250000   line=7 \n"
                                 "500.125000\n"
                                 "0.000000\n"
                                 "\n");
  WorkspaceFixture f;
  // The writer returns 1 on success and 0 when the file cannot be created, as for the missing
  // folder at the end.
  ASSERT_EQ(write_asn_trans(asn, f.tmp / "asn"), 1);
  AssignedTransitions back;
  EXPECT_EQ(get_trans(f.ws, f.tmp / "asn", back), 2);
  ASSERT_EQ(back.assigned.size(), 2u);
  EXPECT_EQ(back.assigned[1].line, 7);
  EXPECT_DOUBLE_EQ(back.assigned[1].hz, -88.25);
  EXPECT_EQ(back.unassigned, (std::vector<double>{500.125, 0.0}));
  EXPECT_EQ(sim_out(f.ws), "\nReading assigned transitions\n\n"
                           "2 assigned transitions read \n"
                           "2 frequencies with no assignments read \n");
  EXPECT_EQ(write_asn_trans(asn, f.tmp / "no folder" / "asn"), 0);
}

TEST(AsnTrans, LineForms)
{
  WorkspaceFixture f;
  write_bytes(f.tmp / "asn", "100.5   line=3 \n"
                             "  -20.25 line= 7\n"
                             "5e1line=2\n"
                             "+1.5 line=99999999999\n"
                             "300.0\n"
                             "400.0 garbage\n"
                             "500.0 line=x\n"
                             "garbage 600.0 line=4\n"
                             "nan line=5\n"
                             "\n"
                             "1e999 line=6\n");
  AssignedTransitions r;
  // Four lines are assigned: spaces around line= are optional, 5e1line=2 parses as 50 Hz and
  // 99999999999 saturates. A frequency with trailing text or a bad line number stays unassigned;
  // lines with text first, nan, an overflowing 1e999 or nothing are dropped.
  ASSERT_EQ(get_trans(f.ws, f.tmp / "asn", r), 4);
  EXPECT_EQ(r.assigned[0].line, 3);
  EXPECT_DOUBLE_EQ(r.assigned[1].hz, -20.25);
  EXPECT_EQ(r.assigned[1].line, 7);
  EXPECT_DOUBLE_EQ(r.assigned[2].hz, 50.0);
  EXPECT_EQ(r.assigned[3].line, 2147483647);  // saturated
  EXPECT_EQ(r.unassigned, (std::vector<double>{300.0, 400.0, 500.0}));
}

TEST(AsnTrans, ReadingStopsAtTheLimits)
{
  // The assigned and unassigned lists share one cap of 10000 entries: after 10005 lines of one
  // kind, the last line of the other kind is not taken either.
  for (bool assigned : {true, false}) {
    SCOPED_TRACE(assigned ? "assignments" : "unassigned frequencies");
    WorkspaceFixture f;
    std::string text;
    for (int k = 1; k <= 10005; ++k) text += std::to_string(k) + (assigned ? " line=1\n" : "\n");
    text += assigned ? "7.0\n" : "7.0 line=2\n";
    write_bytes(f.tmp / "asn", text);
    AssignedTransitions r;
    const int n = get_trans(f.ws, f.tmp / "asn", r);
    EXPECT_EQ(r.assigned.size() + r.unassigned.size(), 10000u);
    EXPECT_EQ(n, assigned ? 10000 : 0);
  }
}

TEST(AsnTrans, CannotOpen)
{
  WorkspaceFixture f;
  AssignedTransitions r;
  r.unassigned = {1.0};
  // A failed open returns -1 and leaves the output untouched, so the earlier unassigned value
  // survives.
  EXPECT_EQ(get_trans(f.ws, f.tmp / "missing", r), -1);
  EXPECT_EQ(r.unassigned.size(), 1u);
  EXPECT_EQ(sim_out(f.ws), "\nReading assigned transitions\n\n*** Error: get_trans(): cannot open assigned transition "
                           "file: " + (f.tmp / "missing").string() + "\n");
  EXPECT_EQ(read_assignments(f.ws), -1);
}

TEST(AsnTrans, ADeviceOrFifoInItsPlaceIsNotRead)
{
  WorkspaceFixture f;
  // Both a symlink to a character device and a FIFO must return -1 rather than being read as an
  // assignment file.
  std::filesystem::create_symlink("/dev/zero", f.tmp / "zero");
  ASSERT_EQ(::mkfifo((f.tmp / "fifo").c_str(), 0600), 0);
  for (const char* name : {"zero", "fifo"}) {
    AssignedTransitions r;
    EXPECT_EQ(get_trans(f.ws, f.tmp / name, r), -1) << name;
  }
}

TEST(SimWorkFiles, AReportLinkIsReplacedNotWrittenThrough)
{
  WorkspaceFixture f;
  write_bytes(f.tmp / "precious", "keep me");
  // The report path is made a symlink to another file; writing the error must replace the link
  // with a regular report and leave the target unchanged.
  std::filesystem::create_symlink(f.tmp / "precious", sim_report_path(f.ws));
  AssignedTransitions r;
  (void)get_trans(f.ws, f.tmp / "missing", r);
  EXPECT_EQ(read_text(f.tmp / "precious"), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(sim_report_path(f.ws)));
  EXPECT_TRUE(contains(sim_out(f.ws), "cannot open assigned transition file"));
}

TEST(AsnTrans, SurvivesAnyBytes)
{
  std::mt19937 rng(11);
  for (int k = 0; k < 30; ++k) {
    std::string bytes(static_cast<std::size_t>(rng() % 5000), '\0');
    // A third of the bytes come from number and line= characters so that parsable fragments occur;
    // the index covers the 21 characters and the string's terminating NUL.
    for (char& c : bytes) c = static_cast<char>(rng() % 3 == 0 ? "0123456789.- \nline=e+"[rng() % 22] : rng() % 256);
    WorkspaceFixture f;
    write_bytes(f.tmp / "asn_trans", bytes);
    AssignedTransitions r;
    const int n = get_trans(f.ws, f.tmp / "asn_trans", r);
    // Whatever the bytes, the return value matches the assigned entries kept and the observed list
    // stays within its cap.
    EXPECT_EQ(n, static_cast<int>(r.assigned.size()));
    (void)read_assignments(f.ws);
    EXPECT_LE(f.ws.sim.observed.size(), max_observed_lines);
  }
}

TEST(ReadAssignments, SortsMergesAndDropsDuplicates)
{
  WorkspaceFixture f;
  write_bytes(f.tmp / "asn_trans", "300.0 line=9\n"
                                   "100.0 line=4\n"
                                   "150.0 line=9\n"
                                   "0.00000005 line=1\n"
                                   "120.0 line=9\n"
                                   "100.0 line=5\n"
                                   "50.0\n"
                                   "0.0\n"
                                   "300.0\n");
  EXPECT_EQ(read_assignments(f.ws), 0);
  const SpinModel& m = f.ws.sim;
  ASSERT_EQ(m.assignments.size(), 3u);
  EXPECT_EQ(m.assignments[0].line, 4);
  EXPECT_EQ(m.assignments[1].line, 5);
  EXPECT_EQ(m.assignments[2].line, 9);
  EXPECT_DOUBLE_EQ(m.assignments[2].observed_hz, 300.0);  // the first in the file is kept
  EXPECT_DOUBLE_EQ(m.assignments[2].weight, 1.0);
  std::vector<double> observed;
  for (const ObservedLine& o : m.observed) observed.push_back(o.hz);
  EXPECT_EQ(observed, (std::vector<double>{50.0, 100.0, 120.0, 150.0, 300.0}));
  EXPECT_TRUE(test::in_order(sim_out(f.ws), {"6 assigned transitions read \n",
                                             "3 frequencies with no assignments read \n",
                                             "\n***  Ignored duplicate transition        9 with freq     300.000\n",
                                             "\n***  Ignored duplicate transition        9 with freq     150.000\n",
                                             "\n***  Ignored duplicate transition        9 with freq     120.000\n",
                                             "\n   Observed transitions read =         5\n",
                                             "   Total asigned line numbers =        3\n"}))
    << sim_out(f.ws);
}

TEST(ReadAssignments, KeepsTheLimits)
{
  WorkspaceFixture f;
  std::string text;
  for (int k = 1; k <= 10000; ++k) text += std::to_string(k) + ".5 line=" + std::to_string(k) + "\n";
  write_bytes(f.tmp / "asn_trans", text);
  EXPECT_EQ(read_assignments(f.ws), 0);
  EXPECT_EQ(f.ws.sim.assignments.size(), max_assignments);
  ASSERT_EQ(f.ws.sim.observed.size(), max_observed_lines);
  EXPECT_DOUBLE_EQ(f.ws.sim.observed.back().hz, 2000.5);  // the first 2000 in file order
}

TEST(ReadAssignments, TooFewAssignmentsForTheVariables)
{
  for (int autoassign : {0, 1}) {
    SCOPED_TRACE(autoassign);
    WorkspaceFixture f;
    f.ws.sim.param_count = 3;
    f.ws.sim.settings.autoassign = autoassign;
    write_bytes(f.tmp / "asn_trans", "10.0 line=1\n20.0 line=2\n");
    // Two assignments for three variables fail with -1 unless autoassign is on, which turns the
    // shortfall into a note; the assignments are kept either way.
    EXPECT_EQ(read_assignments(f.ws), autoassign ? 0 : -1);
    const std::string out = sim_out(f.ws);
    EXPECT_TRUE(
      contains(out, "\n***  The number of assigned frequencies is less than the number of variables:    3\n"));
    EXPECT_EQ(contains(out, "    an initial auto assignment will be done\n"), autoassign == 1);
    EXPECT_EQ(f.ws.sim.assignments.size(), 2u);

    // With as many assignments as variables the same read succeeds, so only strictly fewer fails.
    f.ws.sim.param_count = 2;
    EXPECT_EQ(read_assignments(f.ws), 0);
  }
}

} // namespace
} // namespace vt
