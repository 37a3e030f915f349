/*
 * Writes and reads the binary scratch files of the Hamiltonian stage: scratch.2 with the energies
 * and eigenvectors of each mat(3), scratch.3 with the energy derivatives of each block, and
 * scratch.4, a spill of element coefficients that is rewound and reused. Each writer builds one
 * record in a byte buffer and writes it with a single write_all call. A failure sets failed_, so
 * later writes are refused and close reports it. Readers check every count against the block
 * limits before reading any doubles. The overloads of next that take a Mat3Record then compare the
 * record with the structure of that mat(3) from scratch.1. CoefficientSpill expects, for each
 * block, begin_block, then put calls, then begin_reading, then next calls.
 */
#include "sim/hamil_scratch.h"

#include "core/spin_model.h"
#include "sim/scratch_io.h"

#include <algorithm>

namespace vt {
namespace {

using namespace scratch_io;

constexpr unsigned char levels_tag[4] = {'V', 'T', 'E', '2'};
constexpr unsigned char derivatives_tag[4] = {'V', 'T', 'D', '3'};

std::size_t at(int i) { return static_cast<std::size_t>(i); }

} // namespace

// Offsets are 1-based running sums of N^2 over the mat(4) blocks. For blocks of sizes 2 and 3:
// offsets[1] = 1, offsets[2] = 5, offsets[3] = 14, which is 13 elements plus one.
std::vector<int> eigenvector_offsets(const Mat3Record& block)
{
  // Index 0 is unused, 1..nm43 hold the block starts, and nm43 + 1 holds the end marker.
  std::vector<int> offsets(at(block.nm43) + 2, 0);
  int next = 1;
  for (int k = 1; k <= block.nm43; ++k) {
    offsets[at(k)] = next;
    const int size = block.block_last(k) - block.block_first(k) + 1;
    next += size * size;
  }
  offsets[at(block.nm43) + 1] = next;
  return offsets;
}

// ----- scratch.2 ------------------------------------------------------------------------------

LevelScratchWriter::~LevelScratchWriter()
{
  if (file_) std::fclose(file_);
}

bool LevelScratchWriter::open(const std::filesystem::path& path)
{
  reopen(file_, path, "wb");
  // open returns true once the file exists, even when writing the tag fails. That failure is kept
  // in failed_ and surfaces from write and close.
  failed_ = false;
  if (!file_) return false;
  failed_ = std::fwrite(levels_tag, 1, 4, file_) != 4;
  return true;
}

bool LevelScratchWriter::write(const Mat3Levels& levels)
{
  if (!file_ || failed_) return false;
  const int count = levels.vector_count();
  std::vector<unsigned char> out;
  // The record is two 4-byte ints followed by ne3 + count doubles of 8 bytes each.
  out.reserve(8 + 8 * at(levels.ne3 + count));
  put_int(out, count);
  put_int(out, levels.ne3);
  for (int i = 1; i <= levels.ne3; ++i) put_double(out, levels.energies[at(i)]);
  for (int i = 1; i <= count; ++i) put_double(out, levels.vectors[at(i)]);
  failed_ = !write_all(file_, out);
  return !failed_;
}

bool LevelScratchWriter::close() { return close_file(file_, failed_); }

LevelScratchReader::LevelScratchReader(const std::filesystem::path& path) : file_(open_tagged(path, levels_tag)) {}

LevelScratchReader::~LevelScratchReader()
{
  if (file_) std::fclose(file_);
}

ScratchRead LevelScratchReader::next(Mat3Levels& out)
{
  if (!is_open()) return ScratchRead::malformed;
  // The file may end cleanly only at a record boundary. An end reached with a stream error counts
  // as malformed.
  if (at_end(file_)) return std::ferror(file_) ? (failed_ = true, ScratchRead::malformed) : ScratchRead::end;
  int count = 0;
  int ne3 = 0;
  // Each mat(4) of N levels holds N^2 vector elements: between ne3 and ne3^2 in all.
  if (!get_int(file_, count) || !get_int(file_, ne3) || !in_range(ne3, 1, max_mat3_functions) ||
      !in_range(count, ne3, std::min(ne3 * ne3, max_mat3_elements))) {
    failed_ = true;
    return ScratchRead::malformed;
  }
  Mat3Levels levels;
  levels.ne3 = ne3;
  if (!get_doubles(file_, ne3, levels.energies) || !get_doubles(file_, count, levels.vectors)) {
    failed_ = true;
    return ScratchRead::malformed;
  }
  out = std::move(levels);
  return ScratchRead::record;
}

ScratchRead LevelScratchReader::next(const Mat3Record& block, Mat3Levels& out)
{
  Mat3Levels levels;
  const ScratchRead r = next(levels);
  if (r != ScratchRead::record) return r;
  const std::vector<int> offsets = eigenvector_offsets(block);
  // The element count must match the block structure: with blocks of sizes 2 and 3, the record
  // must hold 13 vector elements, so vector_count() + 1 equals offsets.back() = 14.
  if (levels.ne3 != block.ne3 || levels.vector_count() + 1 != offsets.back()) {
    failed_ = true;
    return ScratchRead::malformed;
  }
  out = std::move(levels);
  return ScratchRead::record;
}

// ----- scratch.3 ------------------------------------------------------------------------------

EnergyDerivativeWriter::~EnergyDerivativeWriter()
{
  if (file_) std::fclose(file_);
}

bool EnergyDerivativeWriter::open(const std::filesystem::path& path, int parameters)
{
  reopen(file_, path, "wb");
  failed_ = false;
  if (!file_) return false;
  // The header is the tag followed by the parameter count, written in one call.
  std::vector<unsigned char> out(std::begin(derivatives_tag), std::end(derivatives_tag));
  put_int(out, parameters);
  failed_ = !write_all(file_, out);
  return true;
}

bool EnergyDerivativeWriter::write(int first, int last, int parameter, std::span<const double> values)
{
  if (!file_ || failed_) return false;
  std::vector<unsigned char> out;
  out.reserve(12 + 8 * values.size());
  put_int(out, first);
  put_int(out, last);
  put_int(out, parameter);
  for (double v : values) put_double(out, v);
  failed_ = !write_all(file_, out);
  return !failed_;
}

bool EnergyDerivativeWriter::close() { return close_file(file_, failed_); }

EnergyDerivativeReader::EnergyDerivativeReader(const std::filesystem::path& path)
  : file_(open_tagged(path, derivatives_tag))
{
  // A missing or out-of-range count resets parameters_ to 0 and sets failed_. is_open then returns
  // false, and no array is sized from the bad value.
  if (file_ && (!get_int(file_, parameters_) || !in_range(parameters_, 0, max_varied_parameters))) {
    parameters_ = 0;
    failed_ = true;
  }
}

EnergyDerivativeReader::~EnergyDerivativeReader()
{
  if (file_) std::fclose(file_);
}

ScratchRead EnergyDerivativeReader::next(EnergyDerivativeRecord& out)
{
  if (!is_open()) return ScratchRead::malformed;
  if (at_end(file_)) return std::ferror(file_) ? (failed_ = true, ScratchRead::malformed) : ScratchRead::end;
  EnergyDerivativeRecord r;
  // The ranges are checked before get_doubles, so the value count last - first + 1 is bounded by
  // max_mat4_functions before anything is allocated.
  if (!get_int(file_, r.first) || !get_int(file_, r.last) || !get_int(file_, r.parameter) ||
      !in_range(r.first, 1, max_mat3_functions) || !in_range(r.last, r.first, max_mat3_functions) ||
      r.last - r.first + 1 > max_mat4_functions || !in_range(r.parameter, 1, parameters_) ||
      !get_doubles(file_, r.last - r.first + 1, r.values)) {
    failed_ = true;
    return ScratchRead::malformed;
  }
  out = std::move(r);
  return ScratchRead::record;
}

ScratchRead EnergyDerivativeReader::next(const Mat3Record& block, Mat3Derivatives& out)
{
  if (!is_open()) return ScratchRead::malformed;
  Mat3Derivatives d;
  d.ne3 = block.ne3;
  d.parameters = parameters_;
  // Both dimensions get an unused element 0 so indexing stays 1-based. With zero parameters, the
  // record is complete without reading anything.
  d.de.assign(at(parameters_) + 1, std::vector<double>(at(block.ne3) + 1, 0.0));
  if (parameters_ == 0) {
    out = std::move(d);
    return ScratchRead::record;
  }
  // Records must appear block by block, with parameters 1..parameters_ within each block. Any
  // other order, block range or parameter number makes the file malformed.
  for (int k = 1; k <= block.nm43; ++k) {
    for (int p = 1; p <= parameters_; ++p) {
      EnergyDerivativeRecord r;
      const ScratchRead got = next(r);
      // The file may end cleanly only before the first record of a mat(3).
      if (got == ScratchRead::end && k == 1 && p == 1) return ScratchRead::end;
      if (got != ScratchRead::record || r.first != block.block_first(k) || r.last != block.block_last(k) ||
          r.parameter != p) {
        failed_ = true;
        return ScratchRead::malformed;
      }
      // values is 1-based, so level i of the block is values[i - first + 1]. It is stored at its
      // function position i in the mat(3).
      for (int i = r.first; i <= r.last; ++i) d.de[at(p)][at(i)] = r.values[at(i - r.first + 1)];
    }
  }
  out = std::move(d);
  return ScratchRead::record;
}

// ----- scratch.4 ------------------------------------------------------------------------------

CoefficientSpill::~CoefficientSpill()
{
  if (file_) std::fclose(file_);
}

bool CoefficientSpill::open(const std::filesystem::path& path, int parameters)
{
  // "w+b" lets the same handle write a block's records and then read them back.
  reopen(file_, path, "w+b");
  failed_ = false;
  parameters_ = parameters;
  written_ = read_ = 0;
  return file_ != nullptr;
}

bool CoefficientSpill::begin_block()
{
  if (!file_) return false;
  // Rewinding does not truncate the file, so records from a larger earlier block may remain after
  // this block's records. written_ limits reading to this block's records.
  written_ = read_ = 0;
  failed_ = std::fseek(file_, 0, SEEK_SET) != 0;
  return !failed_;
}

bool CoefficientSpill::put(int row, int col, std::span<const double> c)
{
  if (!file_ || failed_) return false;
  std::vector<unsigned char> out;
  out.reserve(12 + 8 * c.size());
  put_int(out, row);
  put_int(out, col);
  put_int(out, static_cast<int>(c.size()));
  for (double v : c) put_double(out, v);
  failed_ = !write_all(file_, out);
  if (!failed_) ++written_;
  return !failed_;
}

bool CoefficientSpill::begin_reading()
{
  if (!file_ || failed_) return false;
  read_ = 0;
  // C requires a flush or seek between writing and reading on the same stream. The rewind then
  // starts reading at this block's first record.
  failed_ = std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0;
  return !failed_;
}

ScratchRead CoefficientSpill::next(int size, ElementCoefficients& out)
{
  if (!file_ || failed_) return ScratchRead::malformed;
  // Counting against written_ stops reading at this block's last record, before any stale data
  // further on.
  if (read_ >= written_) return ScratchRead::end;
  int row = 0;
  int col = 0;
  int count = 0;
  std::vector<double> c;
  // Only the upper triangle is accepted (col >= row), and count must equal the parameter count
  // given to open.
  if (!get_int(file_, row) || !get_int(file_, col) || !get_int(file_, count) || !in_range(row, 1, size) ||
      !in_range(col, row, size) || count != parameters_ || !get_doubles(file_, count, c)) {
    failed_ = true;
    return ScratchRead::malformed;
  }
  ++read_;
  out.row = row;
  out.col = col;
  out.c = std::move(c);
  return ScratchRead::record;
}

} // namespace vt
