/*
 * Reads three stored Bruker data sets, two 1D FIDs and one 2D COSY series, through the parameter
 * and raw-data readers of a Workspace and checks each field against fixed expected values. The
 * first test loops over a table of RealSet rows and resets ws.data for each row. For each set it
 * reads acqus, then acqu2s for the 2D set, then the processing file, and last the raw file. The
 * second test covers the F1 side of the COSY set: acqu2s and proc2 must fill F1Data and F1Proc
 * while F2 and the detection mode keep what acqus gave them. Both tests copy the shared data into
 * a temporary folder first.
 */
#include "import/bruker_reader.h"

#include "core/workspace.h"
#include "support/recording_platform.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vt {
namespace {

// Expected values as the data sets' own acqus, procs/proc and raw files give them.
struct RealSet {
  std::string folder;
  std::string proc_file;  // procs for a 1D load, proc for a 2D one
  std::string data_file;
  // Points per row as acqus gives them; for a ser file this is also the column count of raw_2d.
  std::int32_t TD;
  double SW;
  double SFO1;
  std::int32_t DECIM;
  std::int32_t DSPFVS;
  double GRPDLY;
  std::string NUC1;
  std::int32_t BYTORDA;
  std::string PULPROG;
  std::int32_t AcqMode;
  // from the processing file
  std::int32_t SI;
  float OFFSET;
  double SF;
  std::int32_t WDW;
  // from the raw data
  long long bytes;
  std::vector<std::pair<std::size_t, std::int32_t>> samples;  // flat index (row-major for ser), value
};

// Each test gets its own recording platform, temp folder and settings file inside that folder; ws
// is declared last because its constructor takes the three members above it.
class BrukerRealData : public ::testing::Test {
protected:
  test::RecordingPlatform platform;
  test::TempDir tmp;
  SettingsStore store{tmp / "settings.ini"};
  Workspace ws{platform, store, tmp.path()};
};

TEST_F(BrukerRealData, EachDataSetReadsWithTheValuesItsFilesGive)
{
  const std::vector<RealSet> sets = {
    {"bruker/aspirin-1h", "pdata/1/procs", "fid", 16384, 15.9572055821827, 300.132250975, 24, 10, 0.0, "<1H>", 1,
     "<zg30>", acq_digital_filter, 32768, 15.47866f, 300.13, 1, 65536, {{0, 0}, {129, 1007953}, {16383, -2326}}},
    {"bruker/cyclosporin_1h", "pdata/1/procs", "fid", 65536, 10.9861051816364, 500.132249206, 3640, 21, 76.0,
     "<1H>", 0, "<zg30>", acq_digital_filter, 32768, 9.99032f, 500.13, 1, 262144,
     {{1, 1}, {2, -5}, {154, 5188290}, {1000, -267843}, {65535, 522}}},
    {"bruker/cyclosporin_cosy", "pdata/1/proc", "ser", 2048, 10.9941595026228, 500.13224958474, 3637, 20,
     67.9873504638672, "<1H>", 0, "<cosygpqf>", acq_digital_filter, 1024, 4.810066f, 500.13, 3, 1048576,
     {{1000, -13484}, {5 * 2048 + 100, -1376}, {127 * 2048 + 2047, -17922}}},
  };
  for (const auto& s : sets) {
    SCOPED_TRACE(s.folder);
    // Clears what the previous set left, so no value carries over into the next set's checks.
    ws.data = DataSet{};
    const auto dir = test::copy_shared_data(s.folder, tmp.path()) / "1";
    // The raw file name decides the shape: ser is read as rows × TD, fid as a single row.
    const bool two_d = s.data_file == "ser";

    ASSERT_EQ(read_bruker_params(ws, dir / "acqus"), 1);
    if (two_d) {
      // For the 2D set, acqu2s is read before the processing file, which there is proc rather than
      // procs.
      ASSERT_EQ(read_bruker_params_f1(ws, dir / "acqu2s"), 1);
    }
    ASSERT_EQ(read_bruker_params(ws, dir / s.proc_file), 1);

    const DataSet& d = ws.data;
    // acqus and the processing file each fill both F2Data and F2Proc, so the same expectations
    // apply to both records.
    for (const ParamRecord* r : {&d.F2Data, &d.F2Proc}) {
      SCOPED_TRACE(r == &d.F2Data ? "F2Data" : "F2Proc");
      EXPECT_EQ(r->TD, s.TD);
      EXPECT_EQ(r->SW, s.SW);
      EXPECT_EQ(r->SFO1, s.SFO1);
      EXPECT_EQ(r->DECIM, s.DECIM);
      EXPECT_EQ(r->DSPFVS, s.DSPFVS);
      EXPECT_EQ(r->GRPDLY, s.GRPDLY);
      EXPECT_EQ(r->BYTORDA, s.BYTORDA);
      // DTYPA must be 0 for every set; the samples below are read back as 32-bit integers.
      EXPECT_EQ(r->DTYPA, 0);
      EXPECT_EQ(r->SI, s.SI);
      EXPECT_EQ(r->OFFSET, s.OFFSET);
      EXPECT_EQ(r->SF, s.SF);
      EXPECT_EQ(r->WDW, s.WDW);
    }
    EXPECT_EQ(d.F2Data.NUC1, s.NUC1);
    EXPECT_EQ(d.PULPROG, s.PULPROG);
    EXPECT_EQ(d.F2Data.INSTRUM, "<spect>");
    EXPECT_EQ(d.AcqMode, s.AcqMode);

    const auto path = dir / s.data_file;
    const long long bytes = two_d ? read_bruker_ser(ws, path) : read_bruker_fid(ws, path);
    EXPECT_EQ(bytes, s.bytes);
    // The returned count must also equal the file's size on disk, so the reader consumes the whole
    // file.
    EXPECT_EQ(bytes, static_cast<long long>(std::filesystem::file_size(path)));
    if (two_d) {
      ASSERT_TRUE(d.raw_2d.i32.present());
      ASSERT_EQ(d.raw_2d.rows(), std::size_t(d.F1Data.TD));
      ASSERT_EQ(d.raw_2d.cols(), std::size_t(s.TD));
      // A flat index k maps to row k / TD and column k % TD; for example, 5 * 2048 + 100 is row 5,
      // column 100.
      for (const auto& [k, v] : s.samples) EXPECT_EQ(d.raw_2d.as_int(k / s.TD, k % s.TD), v) << "value " << k;
    } else {
      ASSERT_TRUE(d.raw_fid.i32.present());
      ASSERT_EQ(d.raw_fid.size(), std::size_t(s.TD));
      for (const auto& [k, v] : s.samples) EXPECT_EQ(d.raw_fid.as_int(k), v) << "value " << k;
    }
  }
  // No read, over all three sets, may post a message.
  EXPECT_TRUE(platform.messages().empty());
}

TEST_F(BrukerRealData, CosyF1FilesFillTheF1Records)
{
  const auto dir = test::copy_shared_data("bruker/cyclosporin_cosy", tmp.path()) / "1";
  ASSERT_EQ(read_bruker_params(ws, dir / "acqus"), 1);
  // Saved before acqu2s is read, so the check below shows the F1 read leaves the detection mode
  // unchanged.
  const std::int32_t acq_mode = ws.data.AcqMode;
  ASSERT_EQ(read_bruker_params_f1(ws, dir / "acqu2s"), 1);
  // proc2 also goes through the F1 reader, which fills F1Proc from it.
  ASSERT_EQ(read_bruker_params_f1(ws, dir / "pdata/1/proc2"), 1);

  const DataSet& d = ws.data;
  for (const ParamRecord* r : {&d.F1Data, &d.F1Proc}) {
    SCOPED_TRACE(r == &d.F1Data ? "F1Data" : "F1Proc");
    EXPECT_EQ(r->TD, 128);
    EXPECT_EQ(r->SW, 10.9942);
    EXPECT_EQ(r->SFO1, 500.13224958474);
    EXPECT_EQ(r->SF, 500.13);
    EXPECT_EQ(r->SI, 1024);
    EXPECT_EQ(r->OFFSET, 6.012192f);
    EXPECT_EQ(r->MC2, 0);
    EXPECT_EQ(r->PH_mod, 2);
    EXPECT_EQ(r->WDW, 3);
  }
  EXPECT_EQ(d.F1Proc.LB, 0.3f);
  EXPECT_EQ(d.F1Proc.GB, 0.1f);
  EXPECT_EQ(d.F1Data.NUC1, "<1H>");
  // acqu2s has its own AQ_mod, DECIM and GRPDLY; none of them reaches F2 or the detection mode.
  EXPECT_EQ(d.AcqMode, acq_mode);
  EXPECT_EQ(d.F2Data.DECIM, 3637);
  EXPECT_EQ(d.F2Data.GRPDLY, 67.9873504638672);
  EXPECT_EQ(d.PULPROG, "<cosygpqf>");

  // 128 rows of 2048 32-bit values: 128 × 2048 × 4 = 1048576 bytes.
  ASSERT_EQ(read_bruker_ser(ws, dir / "ser"), 1048576);
  EXPECT_EQ(d.raw_2d.rows(), 128u);
  EXPECT_EQ(d.raw_2d.cols(), 2048u);
}

} // namespace
} // namespace vt
