/*
 * Writes and reads back a binary scratch file of mat(2) records: a four-byte tag and the group
 * count, then for each mat(2) its five header integers, four per-group integer arrays, two
 * coefficient tables and its mat(3) records. BasisScratchWriter::open must come first; write
 * appends one whole record and latches failed_ on any error. BasisScratchReader checks the tag and
 * group count when it is constructed, then next checks every count against the block limits before
 * it sizes any vector. read_basis_scratch calls next until the clean end or the first malformed
 * record.
 */
#include "sim/basis_scratch.h"
#include "core/text_file.h"

#include "sim/scratch_io.h"

#include <algorithm>

namespace vt {
namespace {

using namespace scratch_io;

constexpr unsigned char scratch_magic[4] = {'V', 'T', 'B', '1'};

// Only even doubled spins 2..18 map to slots 1..9, so doubled_f 6 with g 3 reads t[3][3]; odd,
// zero or out-of-range spins and groups outside 1..12 give 0.0.
double table_value(const CoefficientTable& t, int doubled_f, int g)
{
  if (g < 1 || g > basis_max_groups || doubled_f < 2 || doubled_f > 2 * basis_coefficient_slots || doubled_f % 2 != 0)
    return 0.0;
  return t[static_cast<std::size_t>(g)][static_cast<std::size_t>(doubled_f / 2)];
}

} // namespace

double Mat2Header::off_factor(int doubled_f, int g) const { return table_value(off, doubled_f, g); }
double Mat2Header::diag_factor(int doubled_f, int g) const { return table_value(diag, doubled_f, g); }

BasisScratchWriter::~BasisScratchWriter()
{
  if (file_) std::fclose(file_);
}

bool BasisScratchWriter::open(const std::filesystem::path& path, int groups)
{
  reopen(file_, path, "wb");
  // Reset so that an earlier failure does not carry over when the writer is opened again.
  failed_ = false;
  groups_ = groups;
  if (!file_) return false;
  std::vector<unsigned char> out(std::begin(scratch_magic), std::end(scratch_magic));
  put_int(out, groups);
  // A failed header write still returns true, but failed_ then makes every later write return
  // false.
  failed_ = !write_all(file_, out);
  return true;
}

int BasisScratchWriter::object_count(const Mat3Record& record, int groups)
{
  // Four leading integers, two per mat(4) (le43 and miso43), one agp per function and groups rows
  // of mg; nm43 2, ne3 5, groups 3 gives 4 + 4 + 5 + 15 = 28.
  return 4 + 2 * record.nm43 + record.ne3 + groups * record.ne3;
}

bool BasisScratchWriter::write(const Mat2Record& record)
{
  if (!file_ || failed_) return false;
  std::vector<unsigned char> out;
  const Mat2Header& h = record.header;
  for (int v : {h.nm2, h.ne2, h.nm32, h.wgt2, h.sym2}) put_int(out, v);
  for (const GroupInts* a : {&h.amax, &h.amin, &h.f1, &h.f2})
    for (int g = 1; g <= basis_max_groups; ++g) put_int(out, (*a)[static_cast<std::size_t>(g)]);
  // Slot-major order, k outer and g inner, which next reads back in the same order.
  for (const CoefficientTable* t : {&h.off, &h.diag})
    for (int k = 1; k <= basis_coefficient_slots; ++k)
      for (int g = 1; g <= basis_max_groups; ++g)
        put_double(out, (*t)[static_cast<std::size_t>(g)][static_cast<std::size_t>(k)]);
  // The mat(3) records carry no count of their own; the reader takes it from nm32.
  for (const Mat3Record& r : record.mat3) {
    for (int v : {r.km32, r.m, r.nm43, r.ne3}) put_int(out, v);
    for (int k = 1; k <= r.nm43; ++k) {
      put_int(out, r.le43[static_cast<std::size_t>(k)]);
      put_int(out, r.miso43[static_cast<std::size_t>(k)]);
    }
    for (int i = 1; i <= r.ne3; ++i) put_int(out, r.agp[static_cast<std::size_t>(i)]);
    // Uses the group count written in the file header, the same count the reader uses to size mg.
    for (int g = 1; g <= groups_; ++g)
      for (int i = 1; i <= r.ne3; ++i) put_int(out, r.mg[static_cast<std::size_t>(g)][static_cast<std::size_t>(i)]);
  }
  failed_ = !write_all(file_, out);
  return !failed_;
}

bool BasisScratchWriter::close() { return close_file(file_, failed_); }

BasisScratchReader::BasisScratchReader(const std::filesystem::path& path)
{
  file_ = open_regular_file(path);
  if (!file_) return;
  int groups = 0;
  // The group count must be 1..12; on failure groups_ stays 0, so is_open reports false.
  if (!read_tag(file_, scratch_magic) || !get_int(file_, groups) || !in_range(groups, 1, basis_max_groups)) {
    failed_ = true;
    return;
  }
  groups_ = groups;
}

BasisScratchReader::~BasisScratchReader()
{
  if (file_) std::fclose(file_);
}

ScratchRead BasisScratchReader::next(Mat2Record& out)
{
  // Once a record has been malformed, every later call is malformed too.
  if (!is_open() || failed_) return ScratchRead::malformed;
  auto bad = [this] {
    failed_ = true;
    return ScratchRead::malformed;
  };

  // A clean end falls exactly between two mat(2) records.
  if (at_end(file_)) return std::ferror(file_) ? bad() : ScratchRead::end;

  Mat2Header h;
  for (int* v : {&h.nm2, &h.ne2, &h.nm32, &h.wgt2, &h.sym2})
    if (!get_int(file_, *v)) return bad();
  if (h.nm2 < 1 || !in_range(h.ne2, 1, max_mat2_functions) || !in_range(h.nm32, 1, h.ne2) || h.wgt2 < 1 ||
      !in_range(h.sym2, -1, 1))
    return bad();
  for (GroupInts* a : {&h.amax, &h.amin, &h.f1, &h.f2})
    for (int g = 1; g <= basis_max_groups; ++g) {
      int& v = (*a)[static_cast<std::size_t>(g)];
      // Every doubled spin bound and composite spin must lie in 0..18.
      if (!get_int(file_, v) || !in_range(v, 0, 2 * basis_coefficient_slots)) return bad();
    }
  for (int g = 1; g <= basis_max_groups; ++g)
    if (h.amin[static_cast<std::size_t>(g)] > h.amax[static_cast<std::size_t>(g)]) return bad();
  for (CoefficientTable* t : {&h.off, &h.diag})
    for (int k = 1; k <= basis_coefficient_slots; ++k)
      for (int g = 1; g <= basis_max_groups; ++g)
        if (!get_double(file_, (*t)[static_cast<std::size_t>(g)][static_cast<std::size_t>(k)])) return bad();

  std::vector<Mat3Record> blocks;
  blocks.reserve(static_cast<std::size_t>(h.nm32));
  int functions = 0;
  for (int k = 1; k <= h.nm32; ++k) {
    Mat3Record r;
    for (int* v : {&r.km32, &r.m, &r.nm43, &r.ne3})
      if (!get_int(file_, *v)) return bad();
    // mat(3) numbers must run 1, 2, ... in order, no block may exceed the functions left in its
    // mat(2), and nm43 is at most ne3 because each mat(4) holds at least one function.
    if (r.km32 != k || !in_range(r.ne3, 1, max_mat3_functions) || r.ne3 > h.ne2 - functions ||
        !in_range(r.nm43, 1, std::min(max_mat4_per_mat3, r.ne3)))
      return bad();
    functions += r.ne3;
    const auto nb = static_cast<std::size_t>(r.nm43) + 1;
    const auto nf = static_cast<std::size_t>(r.ne3) + 1;
    r.le43.assign(nb, 0);
    r.miso43.assign(nb, 0);
    long long squares = 0;
    // le43[0] is 0 from assign, so each block size is a difference; le43 0, 3, 5 gives sizes 3 and
    // 2 and squares 13.
    for (std::size_t b = 1; b < nb; ++b) {
      if (!get_int(file_, r.le43[b]) || !get_int(file_, r.miso43[b])) return bad();
      const int size = r.le43[b] - r.le43[b - 1];
      if (size < 1 || size > max_mat4_functions || r.le43[b] > r.ne3) return bad();
      squares += static_cast<long long>(size) * size;
    }
    // The last mat(4) must end exactly at ne3, and the summed squares bound the storage of all
    // diagonal blocks.
    if (r.le43[nb - 1] != r.ne3 || squares > max_mat3_elements) return bad();
    r.agp.assign(nf, 0);
    for (std::size_t i = 1; i < nf; ++i)
      if (!get_int(file_, r.agp[i])) return bad();
    r.mg.assign(static_cast<std::size_t>(groups_) + 1, std::vector<int>(nf, 0));
    for (std::size_t g = 1; g <= static_cast<std::size_t>(groups_); ++g)
      for (std::size_t i = 1; i < nf; ++i)
        if (!get_int(file_, r.mg[g][i])) return bad();
    blocks.push_back(std::move(r));
  }
  // The mat(3) functions must add up exactly to ne2.
  if (functions != h.ne2) return bad();
  // out is written only on success; on malformed it keeps its earlier contents.
  out.header = h;
  out.mat3 = std::move(blocks);
  return ScratchRead::record;
}

std::optional<std::vector<Mat2Record>> read_basis_scratch(const std::filesystem::path& path)
{
  // A file with a sound header and no records gives an empty vector, not nullopt.
  BasisScratchReader reader(path);
  if (!reader.is_open()) return std::nullopt;
  std::vector<Mat2Record> all;
  for (;;) {
    Mat2Record r;
    switch (reader.next(r)) {
    case ScratchRead::record: all.push_back(std::move(r)); break;
    case ScratchRead::end: return all;
    case ScratchRead::malformed: return std::nullopt;
    }
  }
}

} // namespace vt
