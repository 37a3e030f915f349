#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

namespace vt {

// The block structure of the basis as later stages read it back. Arrays indexed by a group,
// function, block or coefficient number are 1-based (element 0 unused); lists of records are
// ordinary containers in file order, each record carrying its own number.

inline constexpr int basis_max_groups = 12;
// Coefficient slots k = 1..9 hold doubled pair spins 2k = 2, 4, ..., 18.
inline constexpr int basis_coefficient_slots = 9;

// Block limits: every diagonalisation stays at most 256 x 256 and a whole mat(3) fits the fixed
// work arrays of the later stages.
inline constexpr int max_mat2_functions = 4608;
inline constexpr int max_mat3_functions = 256;
inline constexpr int max_mat4_functions = 256;
inline constexpr int max_mat4_per_mat3 = 64;
inline constexpr int max_mat3_elements = 122880;

using GroupInts = std::array<int, basis_max_groups + 1>;
using CoefficientRow = std::array<double, basis_coefficient_slots + 1>;
using CoefficientTable = std::array<CoefficientRow, basis_max_groups + 1>;  // [group][slot]

// One independent subproblem: a fixed combination of composite spins.
struct Mat2Header {
  int nm2 = 0;   // running number of the written mat(2)
  int ne2 = 0;   // functions
  int nm32 = 0;  // mat(3) blocks
  int wgt2 = 0;  // weight of its subspectrum
  int sym2 = 0;  // 0 none, +1 symmetric, -1 antisymmetric
  GroupInts amax{}, amin{};  // range of the doubled pair spin of each group
  GroupInts f1{}, f2{};      // doubled composite spins of the halves (f2 = 0 for a plain group)
  CoefficientTable off{};    // pair spin F with F - 2, per doubled F
  CoefficientTable diag{};   // within pair spin F

  // The coefficient of group g (1..12) at doubled pair spin f; 0 outside the table.
  double off_factor(int doubled_f, int g) const;
  double diag_factor(int doubled_f, int g) const;
};

// Functions of one total M, cut into blocks of equal species code (mat(4)).
struct Mat3Record {
  int km32 = 0;  // number within its mat(2)
  int m = 0;     // doubled total M
  int nm43 = 0;  // mat(4) blocks
  int ne3 = 0;   // functions
  std::vector<int> le43;    // 1..nm43: last function index (1..ne3) of each mat(4); le43[0] = 0
  std::vector<int> miso43;  // 1..nm43: species code of each mat(4)
  std::vector<int> agp;     // 1..ne3: pair code of each function
  std::vector<std::vector<int>> mg;  // [g 1..n][i 1..ne3]: doubled z-component

  // First and last function index (1-based) of mat(4) number k.
  int block_first(int k) const { return le43[static_cast<std::size_t>(k - 1)] + 1; }
  int block_last(int k) const { return le43[static_cast<std::size_t>(k)]; }
};

struct Mat2Record {
  Mat2Header header;
  std::vector<Mat3Record> mat3;  // in file order, km32 = 1, 2, ...
};

// Writes scratch.1: a file header with the number of groups, then per mat(2) its header and its
// mat(3) records. Integers are 32-bit and doubles IEEE 64-bit, both little-endian, so the
// coefficient tables keep full precision.
class BasisScratchWriter {
public:
  BasisScratchWriter() = default;
  ~BasisScratchWriter();
  BasisScratchWriter(const BasisScratchWriter&) = delete;
  BasisScratchWriter& operator=(const BasisScratchWriter&) = delete;

  // Creates (truncates) the file and writes its header; false when it cannot be created.
  bool open(const std::filesystem::path& path, int groups);
  bool is_open() const { return file_ != nullptr; }
  // Appends one mat(2); false on a write error.
  bool write(const Mat2Record& record);
  // Closes the file; false when any write since open failed.
  bool close();
  // Integers written for the mat(3) record, as counted in the debug dump.
  static int object_count(const Mat3Record& record, int groups);

private:
  std::FILE* file_ = nullptr;
  int groups_ = 0;
  bool failed_ = false;
};

enum class ScratchRead { record, end, malformed };

// Reads scratch.1 back mat(2) by mat(2). Every count is checked against the block limits before
// anything is allocated, so a damaged file gives `malformed`, never a crash.
class BasisScratchReader {
public:
  explicit BasisScratchReader(const std::filesystem::path& path);
  ~BasisScratchReader();
  BasisScratchReader(const BasisScratchReader&) = delete;
  BasisScratchReader& operator=(const BasisScratchReader&) = delete;

  // True when the file opened and its header is sound.
  bool is_open() const { return file_ != nullptr && groups_ > 0; }
  int groups() const { return groups_; }
  // The next mat(2) with all its mat(3) records; `end` at the clean end of the file.
  ScratchRead next(Mat2Record& out);

private:
  std::FILE* file_ = nullptr;
  int groups_ = 0;
  bool failed_ = false;
};

// The whole file; nullopt when it cannot be opened or is malformed.
std::optional<std::vector<Mat2Record>> read_basis_scratch(const std::filesystem::path& path);

} // namespace vt
