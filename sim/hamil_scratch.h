#pragma once

#include "sim/basis_scratch.h"

#include <cstdio>
#include <filesystem>
#include <span>
#include <vector>

namespace vt {

// What the Hamiltonian stage leaves for the transition stage, and its own spill file. Every file
// starts with a four-byte tag; integers are 32-bit and doubles IEEE 64-bit, both little-endian.
// Arrays indexed by a level, function or parameter number are 1-based (element 0 unused).
//
//   scratch.2  per mat(3), in the order of scratch.1: the number of eigenvector elements, the
//              number of levels ne3, the ne3 energies, the eigenvector elements.
//   scratch.3  (with derivatives) the number of varied parameters, then per mat(4) and varied
//              parameter k: first and last function index of the block, k, the block's dE/dp_k.
//   scratch.4  the derivative coefficients of one large block at a time (Hamiltonian stage only;
//              the transition stage may recreate the file for its own records).

// Energies and eigenvectors of one mat(3).
struct Mat3Levels {
  int ne3 = 0;
  // 1..ne3: mat(4) k keeps its levels at its function positions block_first(k)..block_last(k),
  // largest first.
  std::vector<double> energies;
  // 1..count: the mat(4) blocks in order, each N x N stored eigenvector by eigenvector; see
  // eigenvector_offsets.
  std::vector<double> vectors;

  int vector_count() const { return vectors.empty() ? 0 : static_cast<int>(vectors.size()) - 1; }
};

// Where the eigenvectors of each mat(4) start in Mat3Levels::vectors: component r of level i
// (both 1..N) of block k is vectors[offsets[k] + (i - 1) * N + (r - 1)]. offsets[nm43 + 1] is
// one past the last element, so it equals the element count + 1.
std::vector<int> eigenvector_offsets(const Mat3Record& block);

class LevelScratchWriter {
public:
  LevelScratchWriter() = default;
  ~LevelScratchWriter();
  LevelScratchWriter(const LevelScratchWriter&) = delete;
  LevelScratchWriter& operator=(const LevelScratchWriter&) = delete;

  // Creates (truncates) the file; false when it cannot be created.
  bool open(const std::filesystem::path& path);
  bool write(const Mat3Levels& levels);
  // False when any write since open failed.
  bool close();
  // Items of one record, as counted in the debug dump.
  static int object_count(const Mat3Levels& levels) { return 2 + levels.ne3 + levels.vector_count(); }

private:
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

// Reads scratch.2 mat(3) by mat(3). Counts are checked against the block limits before anything
// is allocated: a damaged file gives `malformed`, never a crash.
class LevelScratchReader {
public:
  explicit LevelScratchReader(const std::filesystem::path& path);
  ~LevelScratchReader();
  LevelScratchReader(const LevelScratchReader&) = delete;
  LevelScratchReader& operator=(const LevelScratchReader&) = delete;

  bool is_open() const { return file_ != nullptr && !failed_; }
  ScratchRead next(Mat3Levels& out);
  // The record of this mat(3) of scratch.1: its sizes must match the block structure.
  ScratchRead next(const Mat3Record& block, Mat3Levels& out);

private:
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

// One record of scratch.3: dE/dp_k of the levels of one mat(4).
struct EnergyDerivativeRecord {
  int first = 0;      // function indices within the mat(3)
  int last = 0;
  int parameter = 0;  // k
  std::vector<double> values;  // 1..last - first + 1, in the order of the block's levels
};

class EnergyDerivativeWriter {
public:
  EnergyDerivativeWriter() = default;
  ~EnergyDerivativeWriter();
  EnergyDerivativeWriter(const EnergyDerivativeWriter&) = delete;
  EnergyDerivativeWriter& operator=(const EnergyDerivativeWriter&) = delete;

  bool open(const std::filesystem::path& path, int parameters);
  // values holds last - first + 1 derivatives.
  bool write(int first, int last, int parameter, std::span<const double> values);
  bool close();

private:
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

// dE/dp_k of every level of one mat(3).
struct Mat3Derivatives {
  int ne3 = 0;
  int parameters = 0;
  std::vector<std::vector<double>> de;  // [k 1..parameters][i 1..ne3]
};

class EnergyDerivativeReader {
public:
  explicit EnergyDerivativeReader(const std::filesystem::path& path);
  ~EnergyDerivativeReader();
  EnergyDerivativeReader(const EnergyDerivativeReader&) = delete;
  EnergyDerivativeReader& operator=(const EnergyDerivativeReader&) = delete;

  bool is_open() const { return file_ != nullptr && !failed_; }
  // Number of varied parameters the file was written for (0..78).
  int parameters() const { return parameters_; }
  ScratchRead next(EnergyDerivativeRecord& out);
  // All records of this mat(3) of scratch.1 (its blocks in order, parameters 1..parameters()
  // each), checked against its block structure.
  ScratchRead next(const Mat3Record& block, Mat3Derivatives& out);

private:
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  int parameters_ = 0;
};

// The derivative coefficients of one nonzero Hamiltonian element.
struct ElementCoefficients {
  int row = 0;  // within the block, row <= col
  int col = 0;
  std::vector<double> c;  // 1..parameters
};

// scratch.4 as the Hamiltonian stage uses it: the coefficients of one block are written, then
// read back from the start; the next block writes over them.
class CoefficientSpill {
public:
  CoefficientSpill() = default;
  ~CoefficientSpill();
  CoefficientSpill(const CoefficientSpill&) = delete;
  CoefficientSpill& operator=(const CoefficientSpill&) = delete;

  // Creates (truncates) the file for writing and reading.
  bool open(const std::filesystem::path& path, int parameters);
  bool is_open() const { return file_ != nullptr; }
  // Starts a block: writing begins at the start of the file again.
  bool begin_block();
  // c holds one coefficient per parameter.
  bool put(int row, int col, std::span<const double> c);
  // Ends writing; the records of the block are then read back in order.
  bool begin_reading();
  // The next element of the block (`end` after the last one written); indices above size
  // make the record malformed.
  ScratchRead next(int size, ElementCoefficients& out);

private:
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  int parameters_ = 0;
  long written_ = 0;
  long read_ = 0;
};

} // namespace vt
