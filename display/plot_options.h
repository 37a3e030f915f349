#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vt {

struct Workspace;

// The "Plot and MetaFile Parameters" dialog as values: sizes in cm as the user sees them (in the
// 2D display without the room the 2D plot reserves for its F1 axis and traces), the displayed
// region in ppm, and the printed elements. The desktop dialog and the command line both edit one
// of these and hand it back.
struct PlotOptionsFields {
  double length_cm = 0.0;
  double height_cm = 0.0;  // positive downwards
  double left_ppm = 0.0;
  double right_ppm = 0.0;
  bool title = true;
  bool parameters = true;
  bool frame = true;
  bool peak_frequencies = true;
  bool integrals = true;
  bool force_landscape = true;
  double metafile_resolution = 2.0;
  bool params_2d_right = false;
  bool grid = false;
  std::int32_t negative_contours = 0;  // index into negative_contour_choices
};

inline constexpr const char* plot_options_dialog_title = "Plot and MetaFile Parameters";
inline constexpr const char* plot_length_label = "Plot Length (cm.):";
inline constexpr const char* plot_height_label = "Plot Height (cm.):";
inline constexpr const char* plot_left_limit_label = "Left Plot Limit (ppm):";
inline constexpr const char* plot_right_limit_label = "Right Plot Limit (ppm):";
inline constexpr std::array<const char*, 3> negative_contour_choices{"Dashed", "Red", "Green"};

// Room a 2D plot keeps beside the plot area, in cm.
inline constexpr double plot_2d_length_reserve_cm = 1.5;
inline constexpr double plot_2d_height_reserve_cm = 2.0;

// The dialog's fields from the current options and region.
PlotOptionsFields plot_options_fields(const Workspace& ws);

// OK: stores the fields back and redraws. Values that cannot shape a plot are not taken: a size
// that is not a positive length (the old size stays), a resolution that is not a positive number,
// an unknown contour style, limits that are equal or not numbers (the old region stays); limits
// typed right-to-left are stored left-to-right.
void apply_plot_options(Workspace& ws, const PlotOptionsFields& fields);

// "2D Parameters on Right" clicked while the dialog is open. In the 2D display the option changes
// at once (before OK): turning it on makes the plot square (17 cm by 17 cm in the fields). In 1D
// only the field changes.
void click_params_2d_right(Workspace& ws, PlotOptionsFields& fields);

// Shows the dialog: the callback edits the fields and returns true for OK (it may call
// click_params_2d_right meanwhile). OK applies them; Cancel changes nothing else. True on OK.
using PlotOptionsDialog = std::function<bool(PlotOptionsFields& fields)>;
bool edit_plot_options(Workspace& ws, const PlotOptionsDialog& dialog);

// "Plot Title Dialog": OK stores the text (its first line only) and redraws.
void apply_plot_title(Workspace& ws, std::string_view text);
// Asks through the platform's value prompt, filled with the current title. True on OK.
bool edit_plot_title(Workspace& ws);

} // namespace vt
