/*
 * Reads the structure and level scratch files the earlier stages leave in the work folder and
 * pairs the mat(4) blocks of each two consecutive mat(3) into numbered transitions. The kept
 * transitions go to one isoscr file per species as fixed 60-byte little-endian records, and with
 * derivatives their frequency derivatives go to scratch.4 as 628-byte records, each file headed by
 * a four-byte tag. listed_lines and final_lines read the isoscr files back, so trnclc with
 * write_lines must run first. final_lines filters and sorts each species' lines, lists them in
 * sim_out.txt and writes the line list.
 */
#include "sim/trnclc.h"
#include "core/text_file.h"

#include "core/workspace.h"
#include "sim/amplitudes.h"
#include "sim/dump_file.h"
#include "sim/hamil_scratch.h"
#include "sim/scratch_io.h"
#include "sim/sim_report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace vt {
namespace {

// Written first in every isoscr file and compared byte for byte on reading; a file without it is
// marked malformed.
constexpr char isoscr_tag[4] = {'T', 'R', 'N', '1'};
constexpr char derivative_tag[4] = {'T', 'R', 'D', '1'};

// Turns the 1-based indices this code uses into vector subscripts; it does not check the sign.
std::size_t at(long long i) { return static_cast<std::size_t>(i); }

// Stores the low byte first whatever the host byte order, so the scratch files read back the same
// on any machine.
void put_i32(unsigned char*& p, std::int32_t v)
{
  const auto u = static_cast<std::uint32_t>(v);
  for (int b = 0; b < 4; ++b) *p++ = static_cast<unsigned char>((u >> (8 * b)) & 0xffu);
}
void put_i64(unsigned char*& p, std::int64_t v)
{
  const auto u = static_cast<std::uint64_t>(v);
  for (int b = 0; b < 8; ++b) *p++ = static_cast<unsigned char>((u >> (8 * b)) & 0xffu);
}
// Copies the bit pattern of the double into an integer and stores it as eight little-endian bytes;
// NaN and infinities survive the round trip unchanged.
void put_f64(unsigned char*& p, double v)
{
  std::uint64_t u = 0;
  std::memcpy(&u, &v, sizeof u);
  put_i64(p, static_cast<std::int64_t>(u));
}
// Reverses put_i32: four bytes, low byte first, advancing p by four.
std::int32_t get_i32(const unsigned char*& p)
{
  std::uint32_t u = 0;
  for (int b = 0; b < 4; ++b) u |= static_cast<std::uint32_t>(*p++) << (8 * b);
  return static_cast<std::int32_t>(u);
}
std::int64_t get_i64(const unsigned char*& p)
{
  std::uint64_t u = 0;
  for (int b = 0; b < 8; ++b) u |= static_cast<std::uint64_t>(*p++) << (8 * b);
  return static_cast<std::int64_t>(u);
}
double get_f64(const unsigned char*& p)
{
  const auto u = static_cast<std::uint64_t>(get_i64(p));
  double v = 0.0;
  std::memcpy(&v, &u, sizeof v);
  return v;
}

// Seven 32-bit fields, then hz and intensity, then the two 64-bit level ids: 28 + 16 + 16 = 60
// bytes per TransitionRecord.
constexpr std::size_t record_bytes = 7 * 4 + 2 * 8 + 2 * 8;
// One transition number plus 78 eight-byte derivatives: 4 + 624 = 628 bytes.
constexpr std::size_t derivative_bytes = 4 + derivative_slots * 8;

// Lets a File close its stream on every early return of the functions below.
struct FileCloser {
  void operator()(std::FILE* f) const
  {
    if (f != nullptr) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

// Species 3 gives isoscr.3 in the work folder.
std::filesystem::path isoscr_path(const Workspace& ws, int species)
{
  return ws.work_dir / c_format("isoscr.%d", species);
}

TransitionScratchWriter::~TransitionScratchWriter()
{
  if (file_ != nullptr) std::fclose(file_);
}

// Reopening closes any earlier stream and clears the failure flag, so one writer can be used for
// several files in turn.
bool TransitionScratchWriter::open(const std::filesystem::path& path)
{
  if (file_ != nullptr) std::fclose(file_);
  failed_ = false;
  file_ = scratch_io::create_file(path, "wb");
  if (file_ == nullptr) return false;
  // The tag is written at once, so even a species with no transitions leaves a readable, empty
  // file.
  failed_ = std::fwrite(isoscr_tag, 1, 4, file_) != 4;
  return !failed_;
}

// failed_ is sticky: after one short write, this call and every later one return false, and close
// reports it too.
bool TransitionScratchWriter::write(const TransitionRecord& r)
{
  if (file_ == nullptr) return false;
  std::array<unsigned char, record_bytes> bytes{};
  unsigned char* p = bytes.data();
  for (int v : {r.nm2, r.km32, r.upper_block, r.lower_block, r.upper_level, r.lower_level, r.number}) put_i32(p, v);
  put_f64(p, r.hz);
  put_f64(p, r.intensity);
  put_i64(p, r.upper_id);
  put_i64(p, r.lower_id);
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
  return !failed_;
}

// Returns false if any earlier write or the fclose failed; on an unopened writer it returns true
// unless an earlier open failed.
bool TransitionScratchWriter::close()
{
  if (file_ == nullptr) return !failed_;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

// opened stays false when the file cannot be opened, and the caller then gets no records and no
// error.
TransitionScratchContents read_transition_scratch(const std::filesystem::path& path)
{
  TransitionScratchContents out;
  File f(open_regular_file(path));
  if (!f) return out;
  out.opened = true;
  char tag[4] = {};
  // A short or foreign tag ends the read with no records at all.
  if (std::fread(tag, 1, 4, f.get()) != 4 || std::memcmp(tag, isoscr_tag, 4) != 0) {
    out.malformed = true;
    return out;
  }
  std::array<unsigned char, record_bytes> bytes{};
  for (;;) {
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f.get());
    if (got == 0) break;
    // A partial record ends the list but keeps the records before it: a file of 4 + 2·60 + 10
    // bytes gives two records and malformed.
    if (got != bytes.size()) {
      out.malformed = true;
      break;
    }
    const unsigned char* p = bytes.data();
    TransitionRecord r;
    r.nm2 = get_i32(p);
    r.km32 = get_i32(p);
    r.upper_block = get_i32(p);
    r.lower_block = get_i32(p);
    r.upper_level = get_i32(p);
    r.lower_level = get_i32(p);
    r.number = get_i32(p);
    r.hz = get_f64(p);
    r.intensity = get_f64(p);
    r.upper_id = get_i64(p);
    r.lower_id = get_i64(p);
    out.records.push_back(r);
  }
  return out;
}

// A file that cannot be opened leaves file_ null; a wrong tag sets failed_, and is_open is then
// false.
TransitionDerivativeReader::TransitionDerivativeReader(const std::filesystem::path& path)
{
  file_ = open_regular_file(path);
  if (file_ == nullptr) return;
  char tag[4] = {};
  failed_ = std::fread(tag, 1, 4, file_) != 4 || std::memcmp(tag, derivative_tag, 4) != 0;
}

TransitionDerivativeReader::~TransitionDerivativeReader()
{
  if (file_ != nullptr) std::fclose(file_);
}

bool TransitionDerivativeReader::next(TransitionDerivatives& out)
{
  if (!is_open()) return false;
  std::array<unsigned char, derivative_bytes> bytes{};
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file_);
  if (got != bytes.size()) {
    // Zero bytes is a clean end of file; any other short count marks the reader damaged, so
    // is_open turns false afterwards.
    if (got != 0) failed_ = true;
    return false;
  }
  const unsigned char* p = bytes.data();
  out.number = get_i32(p);
  // Slot 0 stays 0.0 so that d[k] is dp_k for k = 1..78.
  out.d.assign(derivative_slots + 1, 0.0);
  for (int k = 1; k <= derivative_slots; ++k) out.d[at(k)] = get_f64(p);
  return true;
}

namespace {

// quant_trn.txt in debug mode: the quantum numbers of each mat(2) as read back from scratch.1,
// then its energies and eigenvectors as read from scratch.2.
void dump_quantum_numbers(DumpFile& quant, const Mat2Record& mat2, int groups)
{
  const Mat2Header& h = mat2.header;
  std::string text = c_format("TRNCLC: reading quant, m3b = %d\n", h.nm32);
  text += c_format("km2= %d  ne2= %d, nm32= %d, wgt2= %d, sym2= %d\n", h.nm2, h.ne2, h.nm32, h.wgt2, h.sym2);
  for (const Mat3Record& r : mat2.mat3) {
    text += "TRNCLC: read from QUANT (scratch1)\n";
    text += c_format("km32= %d, m= %d, nm43= %d, ne3= %d\n", r.km32, r.m, r.nm43, r.ne3);
    // Like the level dump, this matches the layout of the debug trace, one entry per mat(4) block.
    for (int k = 1; k <= r.nm43; ++k) text += c_format("tr_le43[%d]=%d, tr_miso43[%d]=%d;", k, r.le43[at(k)], k, r.miso43[at(k)]);
    text += "\n";
    for (int i = 1; i <= r.ne3; ++i) text += c_format("tr_agp[%d]=%d", i, r.agp[at(i)]);
    text += "\n";
    for (int g = 1; g <= groups; ++g) {
      for (int i = 1; i <= r.ne3; ++i) text += c_format("mg[%d][%d]=%d", g, i, r.mg[at(g)][at(i)]);
      text += "\n";
    }
  }
  quant.put(text);
}

// The byte counts are the sizes the energies and eigenvectors take as doubles, eight bytes each,
// and the error and eof fields are always printed as 0.
void dump_levels(DumpFile& quant, const Mat2Record& mat2, const std::vector<Mat3Levels>& levels)
{
  std::string text = c_format("TRNCLC: energies and eigenvectors generated by HAMIL for mat(2) %d\n", mat2.header.nm2);
  for (const Mat3Levels& l : levels) {
    const int nu3b = l.vector_count();
    text += c_format("ne3b = %d, nu3b = %d \n", l.ne3, nu3b);
    // The bytes of this mat(3)'s energies, then with its eigenvectors.
    text += c_format("total bytes read after E3 = %d, error = %d, eof = %d \n", l.ne3 * 8, 0, 0);
    text += c_format("total bytes read after U3 = %d, error = %d, eof= %d \n", (l.ne3 + nu3b) * 8, 0, 0);
    for (int i = 1; i <= l.ne3; ++i) text += c_format("%d  %f\n", i, l.energies[at(i)]);
    for (int i = 1; i <= nu3b; ++i) text += c_format("%d  %f\n", i, l.vectors[at(i)]);
  }
  quant.put(text);
}

} // namespace

// Every return after an error goes through fail, which reports the text in sim_out.txt and gives
// back the result with status -1, including the counts reached so far.
TrnclcResult trnclc(Workspace& ws, const RunGroups& groups, const BasisOutput& basis, bool write_lines,
                    bool derivatives)
{
  TrnclcResult result;
  const bool debug = ws.sim.debug;
  // Species numbers outside 0..12 are clamped, so at most max_species writers are opened.
  const int species_count = std::clamp(groups.species_count, 0, max_species);
  auto fail = [&](const char* text) {
    SimReport(ws).put(text);
    result.status = -1;
    return result;
  };
  // The debug trace of sim_out.txt.
  auto trace = [&](const std::string& text) {
    if (debug) SimReport(ws).put(text);
  };
  trace("***  trnclc(): entering routine\n");
  // Created only in debug mode; later code checks it before each dump.
  std::optional<DumpFile> quant;
  if (debug) {
    quant.emplace(ws.work_dir / "quant_trn.txt");
    quant->put("***  Quantum number read by trnclc():\n");
  }

  trace("***  trnclc(): opening scratch files\n");
  BasisScratchReader structure(ws.work_dir / "scratch.1");
  LevelScratchReader levels(ws.work_dir / "scratch.2");
  if (!structure.is_open() || !levels.is_open())
    return fail("\nSIMULATION: trnclc(): cannot read the scratch files\n");
  // scratch.3 is read and scratch.4 written only with derivatives; otherwise both stay empty and
  // are never touched.
  std::unique_ptr<EnergyDerivativeReader> energy_derivatives;
  File spill;
  if (derivatives) {
    energy_derivatives = std::make_unique<EnergyDerivativeReader>(ws.work_dir / "scratch.3");
    if (!energy_derivatives->is_open()) return fail("\nSIMULATION: trnclc(): cannot read the scratch files\n");
    spill.reset(scratch_io::create_file(ws.work_dir / "scratch.4", "wb"));
    if (!spill || std::fwrite(derivative_tag, 1, 4, spill.get()) != 4)
      return fail("\nSIMULATION: trnclc(): cannot write scratch.4\n");
  }
  // One writer per species, index 0 unused and never opened; writers not opened because of an
  // early return are closed by their destructors.
  std::vector<TransitionScratchWriter> writers(at(species_count + 1));
  for (int s = 1; s <= species_count; ++s)
    if (!writers[at(s)].open(isoscr_path(ws, s))) {
      SimReport(ws).printf("*** cannot open isotopic species %d scratch file\n", s);
      result.status = -1;
      return result;
    }
  trace("***  trnclc(): scratch files opened\n");

  const bool fitting = ws.sim.settings.optimize != 0;
  auto& assignments = ws.sim.assignments;
  // Binary search: it relies on assignments being sorted by line ascending and returns the first
  // exact match or null.
  auto find_assigned = [&](int number) -> Assignment* {
    const auto it = std::lower_bound(assignments.begin(), assignments.end(), number,
                                     [](const Assignment& a, int n) { return a.line < n; });
    return it != assignments.end() && it->line == number ? &*it : nullptr;
  };

  AmplitudeWork amplitude_work;
  std::vector<double> amp;
  // Index 0 unused, like TransitionDerivatives::d; the array is cleared for each transition so
  // slots past the parameter count are written as zero.
  std::array<double, derivative_slots + 1> dnu{};
  bool io_failed = false;
  Mat2Record mat2;
  for (;;) {
    const ScratchRead got = structure.next(mat2);
    if (got == ScratchRead::end) break;
    if (got == ScratchRead::malformed) return fail("\nSIMULATION: trnclc(): damaged scratch file\n");
    trace("***  trnclc(): quantum numbers read from scratch1\n");
    // One extra trace line per mat(3) beyond the first, so a mat(2) with four mat(3) gives three.
    for (std::size_t b = 1; b < mat2.mat3.size(); ++b) trace("***  trnclc(): more quantum numbers read from scratch1\n");
    trace("***  trnclc(): all quantum numbers read\n");
    if (quant) dump_quantum_numbers(*quant, mat2, groups.n);
    // Each mat(2) record of scratch.1 has its matching levels in scratch.2 (and derivatives in
    // scratch.3), read in the same order, one record per mat(3).
    const auto nm32 = mat2.mat3.size();
    std::vector<Mat3Levels> lv(nm32);
    std::vector<Mat3Derivatives> dv(derivatives ? nm32 : 0);
    std::vector<std::vector<int>> offsets(nm32);
    for (std::size_t b = 0; b < nm32; ++b) {
      // A missing or short level record means the files do not match, and the run stops rather
      // than pair levels with the wrong structure.
      if (levels.next(mat2.mat3[b], lv[b]) != ScratchRead::record)
        return fail("\nSIMULATION: trnclc(): damaged scratch file\n");
      if (derivatives && energy_derivatives->next(mat2.mat3[b], dv[b]) != ScratchRead::record)
        return fail("\nSIMULATION: trnclc(): damaged scratch file\n");
      // Offsets of each mat(4) block's eigenvectors within the mat(3)'s vector array, used below
      // to point at one block.
      offsets[b] = eigenvector_offsets(mat2.mat3[b]);
      if (debug) trace(c_format("***** nu3b = %d,   error code = %d   %d\n", lv[b].vector_count(), 0, 0));
    }
    if (quant) dump_levels(*quant, mat2, lv);
    trace("***  trnclc(): energy and eigenvector dump complete\n\n");
    const double weight = mat2.header.wgt2;
    // Level ids are this base plus the block's species code, so packing_range 1000 and nm2 = 2
    // give ids from 2000 up.
    const long long level_base = basis.packing_range * static_cast<long long>(mat2.header.nm2);
    for (int s = 1; s <= species_count; ++s) {
      trace(c_format("***  trnclc(): isotopic species %d\n", s));
      // Two blocks pair for species s only when their codes differ by twice misopb[s]: with
      // misopb[s] = 3 an upper code 10 pairs with a lower code 4.
      const long long quantum = 2LL * basis.radices.misopb[at(s)];
      // Written as b + 1 < nm32 because nm32 is unsigned: with no mat(3), nm32 - 1 would wrap;
      // with one, no pair exists.
      for (std::size_t b = 0; b + 1 < nm32; ++b) {
        const Mat3Record& up = mat2.mat3[b];
        const Mat3Record& lo = mat2.mat3[b + 1];
        for (int ub = 1; ub <= up.nm43; ++ub)
          for (int lb = 1; lb <= lo.nm43; ++lb) {
            // The difference is taken in long long so two extreme int codes cannot overflow.
            if (static_cast<long long>(up.miso43[at(ub)]) - lo.miso43[at(lb)] != quantum) continue;
            const double* uu = lv[b].vectors.data() + offsets[b][at(ub)];
            const double* ul = lv[b + 1].vectors.data() + offsets[b + 1][at(lb)];
            // Fills amp with nu·nl amplitudes, upper level as row and lower level as column.
            transition_amplitudes(groups, basis.radices, s, up, ub, lo, lb, uu, ul, amplitude_work, amp);
            const int u0 = up.block_first(ub);
            const int nu = up.block_last(ub) - u0 + 1;
            const int l0 = lo.block_first(lb);
            const int nl = lo.block_last(lb) - l0 + 1;
            for (int i = 0; i < nu; ++i)
              for (int j = 0; j < nl; ++j) {
                // Checked before the increment so the int counter never passes its maximum.
                if (result.transitions == 2147483647) return fail("\nSIMULATION: trnclc(): too many transitions\n");
                // Numbers count every pair, also those dropped below for low intensity, so an
                // assignment's line number refers to this full count.
                const int number = ++result.transitions;
                const double a = amp[at(i) * at(nl) + at(j)];
                // Upper minus lower energy; levels of the block start at u0 and l0 within each
                // mat(3)'s energies.
                const double hz = lv[b].energies[at(u0 + i)] - lv[b + 1].energies[at(l0 + j)];
                // The weight of the mat(2) times the squared amplitude: wgt2 = 3 and a = 0.5 give
                // 0.75.
                const double intensity = weight * a * a;
                Assignment* assigned = fitting ? find_assigned(number) : nullptr;
                if (assigned != nullptr) {
                  assigned->calculated_hz = hz;
                  result.assigned_intensity += intensity;
                }
                // Assigned transitions are always kept whatever their intensity; others below 1e-6
                // get no derivative and no record and are not counted in kept.
                if (assigned == nullptr && intensity < min_kept_intensity) continue;
                ++result.kept;
                if (derivatives) {
                  dnu.fill(0.0);
                  // A mat(3) with more parameters than 78 only contributes its first 78
                  // derivatives.
                  const int params = std::min(dv[b].parameters, derivative_slots);
                  for (int k = 1; k <= params; ++k)
                    dnu[at(k)] = dv[b].de[at(k)][at(u0 + i)] - dv[b + 1].de[at(k)][at(l0 + j)];
                  if (debug) {
                    std::string text = c_format("\n***  trnclc(): md = %d    nd = %d    nv = %d\n", mat2.header.nm2, number, params);
                    for (int k = 1; k <= params; ++k) text += c_format("       edif[%d][%d][%d] = %f\n", k, i + 1, j + 1, dnu[at(k)]);
                    trace(text);
                  }
                  std::array<unsigned char, derivative_bytes> bytes{};
                  unsigned char* p = bytes.data();
                  put_i32(p, number);
                  for (int k = 1; k <= derivative_slots; ++k) put_f64(p, dnu[at(k)]);
                  // A short write only sets io_failed; the loop goes on and the failure is
                  // reported after all files are closed.
                  if (std::fwrite(bytes.data(), 1, bytes.size(), spill.get()) != bytes.size()) io_failed = true;
                }
                if (write_lines) {
                  TransitionRecord r;
                  r.nm2 = mat2.header.nm2;
                  r.km32 = up.km32;
                  r.upper_block = ub;
                  r.lower_block = lb;
                  r.upper_level = i + 1;
                  r.lower_level = j + 1;
                  r.number = number;
                  r.hz = hz;
                  r.intensity = intensity;
                  // Same packing as level_base above, so both ends of a transition can be matched
                  // to levels across the run.
                  r.upper_id = level_base + up.miso43[at(ub)];
                  r.lower_id = level_base + lo.miso43[at(lb)];
                  if (!writers[at(s)].write(r)) io_failed = true;
                  if (debug)
                    trace(c_format("***  trnclc(): dump line %d to lines\n", number) +
                          c_format("km2 writen to isoscr.[%d]\n", s) + c_format("km32m1 writen to isoscr.[%d]\n", s));
                }
              }
          }
      }
      trace(c_format("***  trnclc(): finished writing to isoscr.[%d]\n", s));
    }
    trace("***  trnclc(): at end of species loop\n");
  }
  trace("***  trnclc(): closing scratch files\n");
  // Every writer is closed, even after a failure, so no stream stays open.
  for (int s = 1; s <= species_count; ++s)
    if (!writers[at(s)].close()) io_failed = true;
  // release hands the stream to fclose so the File deleter does not close it a second time, and a
  // failed flush on close still counts.
  if (spill && std::fclose(spill.release()) != 0) io_failed = true;
  if (io_failed) return fail("\nSIMULATION: trnclc(): cannot write the scratch files\n");
  if (debug) SimReport(ws).printf("***  trnclc(): exiting, return code = %d\n", 0);
  return result;
}

// Not stable: lines with equal frequency can change their order.
void sort_lines_by_frequency(std::vector<FinalLine>& lines)
{
  const std::size_t n = lines.size();
  // Gaps halve down to 1: for five lines they are 2, then 1. The j >= gap test comes before j -
  // gap so the unsigned index never wraps.
  for (std::size_t gap = n / 2; gap > 0; gap /= 2)
    for (std::size_t i = gap; i < n; ++i)
      for (std::size_t j = i; j >= gap && lines[j - gap].hz > lines[j].hz; j -= gap) std::swap(lines[j - gap], lines[j]);
}

std::vector<FinalLine> listed_lines(const Workspace& ws, int species, const SpeciesListing& window)
{
  // A missing or damaged file gives no records or only those before the damage, so the species
  // gets no or fewer lines without an error.
  const TransitionScratchContents contents = read_transition_scratch(isoscr_path(ws, species));
  std::vector<FinalLine> lines;
  for (const TransitionRecord& r : contents.records) {
    // Written with ! and >= so that a NaN intensity or frequency fails the test and is dropped.
    if (!(r.intensity >= window.threshold) || !(r.hz >= window.low) || !(r.hz < window.high)) continue;
    // The cap takes the first 50000 lines that pass, in file order, before sorting; later lines
    // are not considered.
    if (lines.size() >= at(max_listed_lines)) break;
    lines.push_back({r.number, r.hz, r.intensity});
  }
  sort_lines_by_frequency(lines);
  return lines;
}

FinalResult final_lines(Workspace& ws, int species_count, const std::vector<SpeciesListing>& listing)
{
  FinalResult result;
  species_count = std::clamp(species_count, 0, max_species);
  // Index 0 unused; a species whose file cannot be written leaves this and later entries at zero.
  result.species.assign(at(species_count + 1), {});
  const bool fitting = ws.sim.settings.optimize != 0;
  const auto& assignments = ws.sim.assignments;
  for (int s = 1; s <= species_count; ++s) {
    // A species with no window in listing gets the defaults: frequencies in [-1000000, 1000000)
    // and intensity at least 0.05.
    const SpeciesListing window = at(s) < listing.size() ? listing[at(s)] : SpeciesListing{};
    const std::vector<FinalLine> lines = listed_lines(ws, s, window);
    double sum = 0.0;
    for (const FinalLine& l : lines) sum += l.intensity;
    result.species[at(s)] = {static_cast<int>(lines.size()), sum};

    SimReport report(ws);
    // From here the name listing is this text, not the window parameter, which is only read above.
    std::string listing = c_format("\n Transitions for isotopic species %d\n\n", s);
    for (const FinalLine& l : lines) {
      const Assignment* a = nullptr;
      if (fitting) {
        const auto it = std::lower_bound(assignments.begin(), assignments.end(), l.number,
                                         [](const Assignment& x, int n) { return x.line < n; });
        if (it != assignments.end() && it->line == l.number) a = &*it;
      }
      // " %6d  %9.3f  %9.3f %9.3f %9.5f %9.5f\n" assigned, " %6d             %9.3f            %9.5f \n"
      // fitting but not assigned, " %6d  %9.3f %9.3f \n" without fitting.
      listing += ' ';
      append_int(listing, l.number, 6);
      if (a != nullptr) {
        listing += "  ";
        append_fixed(listing, a->observed_hz, 9, 3);
        listing += "  ";
        append_fixed(listing, l.hz, 9, 3);
        listing += ' ';
        append_fixed(listing, a->observed_hz - l.hz, 9, 3);
        listing += ' ';
        append_fixed(listing, l.intensity, 9, 5);
        listing += ' ';
        append_fixed(listing, a->weight, 9, 5);
        listing += '\n';
      } else {
        listing += fitting ? "             " : "  ";
        append_fixed(listing, l.hz, 9, 3);
        listing += fitting ? "            " : " ";
        // Five decimals when fitting, three otherwise, as the format strings above give.
        append_fixed(listing, l.intensity, 9, fitting ? 5 : 3);
        listing += " \n";
      }
    }
    report.put(listing);

    // Species 1 creates or truncates the file and the others append, so species must be written in
    // order starting from 1.
    File out(s == 1 ? scratch_io::create_file(ws.work_dir / ws.trans_file, "w")
                    : open_work_file(ws.work_dir / ws.trans_file, "a"));
    if (!out) {
      report.put("\nSIMULATION: cannot write the transition file\n");
      result.status = -1;
      return result;
    }
    const double ampscale = ws.sim.settings.ampscale;
    const double shape = ws.sim.settings.shapefactor;
    std::string text;
    // "%12.4f     %10.5f      %10.5f     %11d\n" per line.
    for (const FinalLine& l : lines) {
      append_fixed(text, l.hz, 12, 4);
      text += "     ";
      // Only the file gets the scaled intensity; the sim_out.txt listing and the intensity sum use
      // the raw value.
      append_fixed(text, ampscale * l.intensity, 10, 5);
      text += "      ";
      append_fixed(text, shape, 10, 5);
      text += "     ";
      append_int(text, l.number, 11);
      text += '\n';
    }
    // If fwrite fails, fclose is never reached and the File deleter closes the stream instead.
    if (std::fwrite(text.data(), 1, text.size(), out.get()) != text.size() || std::fclose(out.release()) != 0) {
      report.put("\nSIMULATION: cannot write the transition file\n");
      result.status = -1;
      return result;
    }
    report.printf("\n***  %d transitions for species %d written to plot file\n", static_cast<int>(lines.size()), s);
  }
  return result;
}

} // namespace vt
