/*
 * Queries and text cleaning for a SpinSystem whose groups sit in slots 1..max_groups. The counting
 * and lookup functions scan those slots and test each one with used(). The clean_* functions share
 * one filter that removes control bytes and a given set of delimiter characters, then cuts the
 * text to a fixed field width.
 */
#include "sim/spin_system.h"

namespace vt {
namespace {

bool control(char c)
{
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f;
}

// Dropped characters do not count toward max_chars, so the text is cut after filtering: clean("a
// b=c", " =", 2) gives "ab".
std::string clean(std::string_view text, std::string_view drop, std::size_t max_chars)
{
  std::string out;
  for (char c : text) {
    if (control(c) || drop.find(c) != std::string_view::npos) continue;
    // Checked before the push, so at most max_chars characters are kept and the loop ends at the
    // first one beyond that.
    if (out.size() == max_chars) break;
    out.push_back(c);
  }
  return out;
}

} // namespace

int group_count(const SpinSystem& system)
{
  int n = 0;
  for (int g = 1; g <= max_groups; ++g)
    if (system.groups[g].used()) ++n;
  return n;
}

bool holds_no_system(const SpinModel& model)
{
  for (const SpinSystem& s : model.systems)
    if (group_count(s) > 0) return false;
  return true;
}

bool is_pair_label(std::string_view label)
{
  return label.size() >= 2 && label[1] == '*';
}

int count_varied(const SpinSystem& system)
{
  int n = 0;
  for (int a = 1; a <= max_groups; ++a) {
    if (system.groups[a].vary) ++n;
    for (int b = 1; b <= max_groups; ++b) {
      if (system.vary_J[a][b]) ++n;
      // D is counted only where b >= a, so a flag set below the diagonal adds nothing.
      if (b >= a && system.vary_D[a][b]) ++n;
    }
  }
  return n;
}

std::vector<std::string> run_species_names(const SpinSystem& system)
{
  // The empty first element keeps element 0 unused, so the species numbers start at 1.
  std::vector<std::string> names{std::string()};
  // The loop stops at the first unused slot and ignores any groups after it.
  for (int g = 1; g <= max_groups && system.groups[g].used(); ++g)
    if (g == 1 || system.groups[g].species != system.groups[g - 1].species) names.push_back(system.groups[g].species);
  return names;
}

int find_group(const SpinSystem& system, int n, std::string_view name)
{
  // An empty name returns 0, so unnamed groups never match one another.
  if (name.empty()) return 0;
  for (int g = 1; g <= n && g <= max_groups; ++g)
    if (system.groups[g].name == name) return g;
  return 0;
}

bool has_unique_name(const SpinSystem& system, int group)
{
  const std::string& name = system.groups[group].name;
  if (name.empty()) return false;
  for (int g = 1; g <= max_groups; ++g)
    if (g != group && system.groups[g].used() && system.groups[g].name == name) return false;
  return true;
}

std::string clean_label(std::string_view text)
{
  return clean(text, " =", group_label_chars);
}

std::string clean_group_name(std::string_view text)
{
  return clean(text, " =,()", group_name_chars);
}

std::string clean_species(std::string_view text)
{
  return clean(text, " =", species_chars);
}

std::string clean_option_text(std::string_view text)
{
  return clean(text, " =", option_text_chars);
}

} // namespace vt
