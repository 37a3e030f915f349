/*
 * Turns the name/value slots of the option table into SimSettings and writes a short listing of
 * them to the simulation report. settings_from_options walks the slots once and dispatches on the
 * exact name. When a recognised value parses, it replaces the field with its absolute value,
 * forced into that option's range; a value that does not parse leaves the field as it was. Limits
 * on ignorelimit, assignlimit and iterfactor are applied after the loop, on their final values.
 * read_sim_options stores the result in ws.sim.settings before reporting, so later steps read the
 * clamped settings from the workspace.
 */
#include "sim/sim_options.h"

#include "core/workspace.h"
#include "sim/sim_report.h"
#include "sim/text_input.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <string_view>

namespace vt {
namespace {

// Absolute value of an integer option; the most negative integer saturates.
std::int32_t abs_int(std::int32_t v)
{
  // std::abs(INT_MIN) cannot be represented in int32, so that one value maps to INT_MAX instead.
  return v == INT_MIN ? INT_MAX : std::abs(v);
}

} // namespace

SimSettings settings_from_options(const std::array<OptionSlot, option_slot_count>& options)
{
  SimSettings s;
  for (const OptionSlot& slot : options) {
    const std::string_view name = slot.name;
    const std::string_view value = slot.value;
    // The match is exact, so "Yes", "y" or an empty value all give 0.
    auto yes_no = [&](std::int32_t& field) { field = value == "yes" ? 1 : 0; };
    // Reals: the absolute value, or nullopt for a value that is no number.
    auto real = [&]() -> std::optional<double> {
      const auto v = scan_double(value);
      return v ? std::optional<double>(std::abs(*v)) : std::nullopt;
    };
    // A name that matches no branch is ignored, and a repeated name simply overwrites the field
    // set by an earlier slot.
    if (name == "optimize") yes_no(s.optimize);
    else if (name == "autoassign") yes_no(s.autoassign);
    else if (name == "autoignore") yes_no(s.autoignore);
    else if (name == "checkassign") yes_no(s.checkassign);
    else if (name == "routinetrace") yes_no(s.routinetrace);
    else if (name == "weightrms") yes_no(s.weightrms);
    else if (name == "printdif") yes_no(s.printdif);
    else if (name == "iterations") {
      if (const auto v = scan_int(value)) {
        s.iterations = abs_int(*v);
        // Zero selects 25 and anything above 99 is capped: for example -150 becomes 150 and then
        // 99.
        if (s.iterations == 0) s.iterations = 25;
        if (s.iterations > 99) s.iterations = 99;
      }
    } else if (name == "assignmod") {
      // For example, -1 becomes 1 and is raised to 2, and 40 is lowered to 10.
      if (const auto v = scan_int(value)) s.assignmod = std::clamp(abs_int(*v), 2, 10);
    } else if (name == "linewidth") {
      // A magnitude at or below 1e-6 selects 0.05; otherwise it is capped at 2.0, so -3 gives 2.0.
      if (const auto v = real()) s.linewidth = *v <= 1e-6 ? 0.05 : std::min(*v, 2.0);
    } else if (name == "assignrms") {
      // This test uses < rather than <=, so a value of exactly 1e-6 is kept as it is.
      if (const auto v = real()) s.assignrms = *v < 1e-6 ? 0.1 : std::min(*v, 10.0);
    } else if (name == "rmslimit") {
      if (const auto v = real()) s.rmslimit = *v <= 1e-6 ? 0.005 : std::min(*v, 10.0);
    } else if (name == "rmsconverge") {
      if (const auto v = real()) s.rmsconverge = *v <= 1e-6 ? 0.01 : std::min(*v, 0.25);
    } else if (name == "rmsdiverge") {
      if (const auto v = real()) s.rmsdiverge = *v <= 1e-6 ? 0.01 : std::min(*v, 0.25);
    } else if (name == "rangefraction") {
      // There is no upper cap here, only the small-value default.
      if (const auto v = real()) s.rangefraction = *v <= 1e-6 ? 0.01 : *v;
    } else if (name == "ignorelimit") {
      // The value is stored unchecked here; its floor is applied after the loop.
      if (const auto v = real()) s.ignorelimit = *v;
    } else if (name == "assignlimit") {
      if (const auto v = real()) s.assignlimit = *v;
    } else if (name == "iterfactor") {
      if (const auto v = real()) s.iterfactor = *v;
    } else if (name == "damping") {
      if (const auto v = real()) s.damping = *v < 1e-6 ? 1.0 : *v;
    } else if (name == "ampscale") {
      if (const auto v = real()) s.ampscale = *v < 1e-6 ? 1.0 : *v;
    } else if (name == "shapefactor") {
      if (const auto v = real()) s.shapefactor = *v <= 1e-6 ? 1.0 : *v;
    }
  }
  // These three are judged on the final values of the whole table.
  if (s.ignorelimit <= 0.001) s.ignorelimit = 2.4;
  // With the default step before it, 0.0005 becomes 2.4, 0.5 becomes 1.6 and 3 stays 3.
  if (s.ignorelimit < 1.6) s.ignorelimit = 1.6;
  if (s.assignlimit <= 0.001) s.assignlimit = 1.92;
  if (s.assignlimit < 1.28) s.assignlimit = 1.28;
  // Whatever the table says, iterfactor ends in [0.5, 1.0]; for example 2 becomes 1.0.
  s.iterfactor = std::clamp(s.iterfactor, 0.5, 1.0);
  return s;
}

int read_sim_options(Workspace& ws)
{
  const SimSettings s = settings_from_options(ws.sim.options);
  // The settings are stored before the listing, so they are set even when the report cannot be
  // opened.
  ws.sim.settings = s;
  SimReport out(ws);
  out.put("\nOptions:\n\n");
  // Only seven settings are listed, and each yes/no field prints as 0 or 1.
  out.printf("   Opimize shifts and couplings? =   %7d\n", s.optimize);
  out.printf("   Ignore bad transitions? =         %7d\n", s.autoignore);
  out.printf("   Auto assign observed peaks? =     %7d\n", s.autoassign);
  out.printf("   Maximum number of iterations? =   %7d\n", s.iterations);
  out.printf("   RMS convergence limit =           %7.3f\n", s.rmslimit);
  out.printf("   RMS below this for autoassign =   %7.3f\n", s.assignrms);
  out.printf("   Trans. freq. this * RMS ignored = %7.3f\n", s.ignorelimit);
  return 0;
}

} // namespace vt
