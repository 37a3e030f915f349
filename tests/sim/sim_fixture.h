#pragma once

#include "core/spin_model.h"
#include "core/workspace.h"
#include "support/workspace_fixture.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vt::test {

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

} // namespace vt::test
