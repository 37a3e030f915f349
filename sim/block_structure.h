#pragma once

#include "sim/basis.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vt {

// The block structure of a basis as a spectroscopist reads it: the subspectra (mat(2)) with
// their composite spins, each cut into blocks of one total M (mat(3)) and those into blocks of
// one M per species (mat(4)), the matrices that are diagonalised. Spin quantities are doubled.

struct SpeciesBlock {
  int size = 0;
  std::vector<int> species_m;  // 1..S
};

struct MBlock {
  int m = 0;
  int size = 0;
  std::vector<SpeciesBlock> blocks;
};

struct Subspectrum {
  int number = 0;
  int weight = 1;
  int sym = 0;            // +1 symmetric, -1 antisymmetric, 0 no pair symmetry
  std::vector<int> f1;    // 1..n: composite spin of each group (first half of a pair group)
  std::vector<int> f2;    // 1..n: second half of a pair group, 0 otherwise
  int functions = 0;
  std::vector<MBlock> m_blocks;  // highest M first
};

// One mat(2) record described; species codes are decoded into the M of each species.
Subspectrum describe_mat2(const Mat2Record& record, const PackingRadices& radices, int groups, int species_count);

struct BlockStructure {
  std::vector<std::string> group_names;    // 1..n
  std::vector<int> group_species;          // 1..n
  std::vector<bool> pair_group;            // 1..n
  std::vector<std::string> species_names;  // 1..S
  double spin_states = 0.0;                // of the whole system
  std::vector<Subspectrum> subspectra;
  std::int64_t functions = 0;
  std::int64_t m_blocks = 0;
  std::int64_t species_blocks = 0;
  int largest = 0;                 // size of the largest diagonalised block
  int largest_subspectrum = 0;     // where it first occurs
  int largest_m = 0;
  std::int64_t u3 = 0;             // eigenvector store, doubles
  std::int64_t e3 = 0;             // energy store, doubles
  std::vector<std::int64_t> transitions;  // 1..S: possible transitions per species
};

// Appends a subspectrum and counts it into the totals.
void add_subspectrum(BlockStructure& structure, Subspectrum sub);

// Describes the basis the basis stage wrote to scratch (the groups and totals from the stage).
// False when the file cannot be read back.
bool describe_basis_scratch(const std::filesystem::path& scratch, const RunGroups& groups, const BasisOutput& basis_out,
                            BlockStructure& out);

// The report of `veltrosan-cli sim --dry-run`: totals, then one line per subspectrum.
std::string block_structure_text(const BlockStructure& structure);

} // namespace vt
