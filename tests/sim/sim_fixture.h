#pragma once

#include "core/spin_model.h"
#include "core/workspace.h"
#include "support/workspace_fixture.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>
#include <string>
#include <vector>

namespace vt::test {

// 1-based numbers of groups, functions and blocks as indices.
inline std::size_t at(int i) { return static_cast<std::size_t>(i); }

inline SpinGroup group(const char* label, double shift, const char* species, int spin, const char* name, int vary = 0)
{
  SpinGroup g;
  g.label = label;
  g.shift = shift;
  g.species = species;
  g.spin = spin;
  g.name = name;
  g.vary = static_cast<std::int16_t>(vary);
  return g;
}

// The report of the working folder, empty when none was written.
inline std::string sim_out(const Workspace& ws)
{
  const auto path = ws.work_dir / "sim_out.txt";
  return std::filesystem::exists(path) ? read_text(path) : std::string();
}

inline bool contains(const std::string& text, const std::string& part)
{
  return text.find(part) != std::string::npos;
}

// Every part appears, each after the one before.
inline bool in_order(const std::string& text, const std::vector<std::string>& parts)
{
  std::size_t pos = 0;
  for (const std::string& p : parts) {
    pos = text.find(p, pos);
    if (pos == std::string::npos) return false;
    pos += p.size();
  }
  return true;
}

// A spin system written as a user would write its file: groups, J and D by group number
// (1-based), varied parameters by name.
struct TestGroup {
  std::string name;
  double shift = 0.0;
  int nuclei = 1;      // per half for a pair group
  bool pair = false;
  std::string species = "1H";
  int spin = 1;  // doubled
};

struct TestSystem {
  std::vector<TestGroup> groups;
  std::map<std::pair<int, int>, double> J{};  // file elements [a][b], 1-based
  std::map<std::pair<int, int>, double> D{};  // a <= b
  std::vector<std::string> varied{};

  double j(int a, int b) const
  {
    const auto it = J.find({a, b});
    return it == J.end() ? 0.0 : it->second;
  }
  double d(int a, int b) const
  {
    const auto it = D.find({std::min(a, b), std::max(a, b)});
    return it == D.end() || a > b ? 0.0 : it->second;
  }
};

inline std::string spin_system_text(const TestSystem& s)
{
  std::string t = "# optimize=no\n\nTest system\n\n";
  for (std::size_t i = 0; i < s.groups.size(); ++i) {
    const TestGroup& g = s.groups[i];
    if (i == 0 || g.species != s.groups[i - 1].species) {
      t += (i == 0 ? "" : "\n") + ("species=" + g.species);
      t += g.spin == 1 ? "\n" : "    spin=" + std::to_string(g.spin) + "\n";
    }
    const std::string label = g.pair ? "2*" + std::to_string(g.nuclei) : std::to_string(g.nuclei);
    t += label + " " + std::to_string(g.shift) + " name=" + g.name + "\n";
  }
  t += "\n\n";
  auto name = [&](int g) { return s.groups[static_cast<std::size_t>(g - 1)].name; };
  for (const auto& [ab, v] : s.J) t += "j(" + name(ab.first) + "," + name(ab.second) + ") " + std::to_string(v) + "\n";
  for (const auto& [ab, v] : s.D) t += "d(" + name(ab.first) + "," + name(ab.second) + ") " + std::to_string(v) + "\n";
  t += "\n";
  for (const std::string& v : s.varied) t += v + "\n";
  return t + "\n";
}

} // namespace vt::test
