#pragma once

#include "sim/basis.h"
#include "sim/run_groups.h"

#include <cstdio>
#include <filesystem>
#include <vector>

namespace vt {

struct Workspace;

// Limits of the transition stage.
inline constexpr int max_species = 12;
inline constexpr int derivative_slots = 78;
inline constexpr int max_listed_lines = 50000;
inline constexpr double min_kept_intensity = 1e-6;

// Listing window and threshold of one species.
struct SpeciesListing {
  double low = -1000000.0;
  double high = 1000000.0;
  double threshold = 0.05;
};

// One calculated transition as the per-species files hold it. A level is identified across the
// run as packing range * mat(2) number + the species code of its block.
struct TransitionRecord {
  int nm2 = 0;
  int km32 = 0;    // mat(3) of the upper level (the lower is km32 + 1)
  int upper_block = 0;
  int lower_block = 0;
  int upper_level = 0;  // level within its block, 1..N
  int lower_level = 0;
  int number = 0;  // transition number, 1..
  double hz = 0.0;
  double intensity = 0.0;
  long long upper_id = 0;
  long long lower_id = 0;
};

std::filesystem::path isoscr_path(const Workspace& ws, int species);

// isoscr.%d: a four-byte tag, then fixed-size little-endian records.
class TransitionScratchWriter {
public:
  TransitionScratchWriter() = default;
  ~TransitionScratchWriter();
  TransitionScratchWriter(const TransitionScratchWriter&) = delete;
  TransitionScratchWriter& operator=(const TransitionScratchWriter&) = delete;
  bool open(const std::filesystem::path& path);
  bool write(const TransitionRecord& r);
  bool close();

private:
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

// Reads a whole isoscr file; a damaged tail ends the list (malformed set), never a crash.
struct TransitionScratchContents {
  bool opened = false;
  bool malformed = false;
  std::vector<TransitionRecord> records;
};
TransitionScratchContents read_transition_scratch(const std::filesystem::path& path);

// scratch.4 as the transition stage writes it: per kept transition its number and
// dν/dp_k for k = 1..78.
struct TransitionDerivatives {
  int number = 0;
  std::vector<double> d;  // 1..78
};
class TransitionDerivativeReader {
public:
  explicit TransitionDerivativeReader(const std::filesystem::path& path);
  ~TransitionDerivativeReader();
  TransitionDerivativeReader(const TransitionDerivativeReader&) = delete;
  TransitionDerivativeReader& operator=(const TransitionDerivativeReader&) = delete;
  bool is_open() const { return file_ != nullptr && !failed_; }
  // true for a record; false at the end or on a damaged record.
  bool next(TransitionDerivatives& out);

private:
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

struct TrnclcResult {
  int status = 0;             // 0, or -1 after an error reported in sim_out.txt
  int transitions = 0;        // numbers given out
  int kept = 0;               // transitions kept (written when write_lines)
  double assigned_intensity = 0.0;
};

// Turns the levels of scratch.2 (with derivatives also scratch.3) into transitions between
// mat(4) blocks of consecutive mat(3) that differ by one quantum of one species. With fitting
// (ws.sim.settings.optimize) the calculated frequency of every assigned transition is stored in
// ws.sim.assignments (sorted by line). With write_lines the kept transitions go to isoscr.%d;
// with derivatives their frequency derivatives go to scratch.4.
TrnclcResult trnclc(Workspace& ws, const RunGroups& groups, const BasisOutput& basis, bool write_lines,
                    bool derivatives);

struct FinalLine {
  int number = 0;
  double hz = 0.0;
  double intensity = 0.0;
};
// Shell sort with a halving gap, ascending by frequency.
void sort_lines_by_frequency(std::vector<FinalLine>& lines);

// The transitions of one species' isoscr file that the final stage lists: intensity at least the
// threshold, frequency in [low, high), at most max_listed_lines, sorted by frequency.
std::vector<FinalLine> listed_lines(const Workspace& ws, int species, const SpeciesListing& window = {});

struct FinalSpecies {
  int count = 0;
  double intensity_sum = 0.0;
};

// The final stage: lists each species' transitions in sim_out.txt and writes the line list
// ws.trans_file (created for species 1, appended for the others). A species without its isoscr
// file gets no lines. Returns per species 1..S (element 0 unused); status -1 when the line list
// cannot be written.
struct FinalResult {
  int status = 0;
  std::vector<FinalSpecies> species;
};
FinalResult final_lines(Workspace& ws, int species_count, const std::vector<SpeciesListing>& listing = {});

} // namespace vt
