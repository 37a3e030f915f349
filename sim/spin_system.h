#pragma once

#include "core/spin_model.h"

#include <string>
#include <string_view>
#include <vector>

namespace vt {

// Used groups: the slots with a label (always slots 1..n).
int group_count(const SpinSystem& system);
// True when no spin system of the model has a group: nothing has been entered or read.
bool holds_no_system(const SpinModel& model);
// A label of the form 2*n: a symmetric pair group.
bool is_pair_label(std::string_view label);
// Varied shifts, J elements and D elements (D counted with the smaller index first).
int count_varied(const SpinSystem& system);
// Species in the order a run numbers them: a new one wherever the species changes from one
// group to the next. Element 0 is unused.
std::vector<std::string> run_species_names(const SpinSystem& system);
// The group among slots 1..n with this (non-empty) name, or 0.
int find_group(const SpinSystem& system, int n, std::string_view name);
// True when the group has a name that no other used group shares, so that the name alone
// finds it again when the file is read back.
bool has_unique_name(const SpinSystem& system, int group);

// Texts as the model keeps them: characters that would split a token of the spin system file
// (blanks, "=", control characters; in names also "," "(" ")") are removed, then the text is cut
// to its field.
std::string clean_label(std::string_view text);
std::string clean_group_name(std::string_view text);
std::string clean_species(std::string_view text);
std::string clean_option_text(std::string_view text);

} // namespace vt
