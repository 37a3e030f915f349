#pragma once

#include "shell/router.h"

#include <string_view>

namespace vt {

// Where the main window shows a router action. The menus hold only the actions the router can
// run; panel requests (closing codes, progress, the buttons of the modeless panels) have no menu
// item.
enum class MenuGroup { none, file, edit, options, process, phase, baseline, peaks, integrals, view, simulation, two_d, help };

struct MenuPlace {
  MenuGroup group = MenuGroup::none;
  std::string_view submenu;  // empty: directly in the menu
};

MenuPlace menu_place(Action action);
// The menu's title with its keyboard accelerator ("&File").
std::string_view menu_title(MenuGroup group);

// The toolbar of the view: region, units, scales and offsets, in button order.
inline constexpr Action toolbar_actions[] = {
  Action::zoom,         Action::clear_cursors,   Action::display_full,  Action::expand,
  Action::shrink,       Action::toggle_units,    Action::expt_larger,   Action::expt_smaller,
  Action::fit_vertical, Action::calc_larger,     Action::calc_smaller,  Action::expt_shift_up,
  Action::expt_shift_down, Action::calc_shift_up, Action::calc_shift_down,
};
// The short text of a toolbar button; the menu name serves as its tooltip.
std::string_view toolbar_text(Action action);

} // namespace vt
