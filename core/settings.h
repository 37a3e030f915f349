#pragma once

#include <cstdint>
#include <string>

namespace vt {

struct Workspace;

// The values of the "Edit Start-Up Defaults" dialog.
struct Preferences {
  std::string default_folder;
  int data_format = 1;  // radio index 0..5; the dialog preselects DISNMR when nothing is stored
  int peak_rotation = 0;
  std::string scratch_folder;
  std::string module_folder;
  int sim_mode = 0;  // radio index 0 NUMMRIT, 1 DNMR3/MEXICO
  std::string module_name;
  std::string input_name;
  std::string output_name;
  int input_redirect = 1;
  std::string acrobat_reader;
  int auto_save = 1;
  int auto_load = 1;
  int threads = 0;  // 2D processing threads; 0 for one per core
};

// Switches that change at start-up and on OK of the preferences dialog.
struct LiveSettings {
  std::int32_t auto_load = 1;
  std::int32_t auto_save = 1;
  std::uint16_t peak_rotation = 0;
  // Threads of the 2D passes: 0 for one per core, 1 for the calling thread alone.
  std::int32_t threads = 0;
};

// The folder of the running program ("." when it cannot be told).
std::string executable_folder();

// Defaults of the text settings on Linux.
std::string default_setting_text(const std::string& name);

// One value of the [Preferences] section, or the default when absent. Integers that do not
// parse take the default.
std::string get_setting_text(const Workspace& ws, const std::string& name, const std::string& fallback);
int get_setting_int(const Workspace& ws, const std::string& name, int fallback);
// Convenience: get_setting_text with the Linux default of that name.
std::string get_setting_text(const Workspace& ws, const std::string& name);

// At program start: data format, simulation mode, peak rotation, Auto Load, Auto Save, Threads.
void load_startup_settings(Workspace& ws);

// The dialog's values as stored, with the dialog's defaults.
Preferences read_preferences(const Workspace& ws);
// OK of the dialog: writes all the values and applies the live switches at once.
// Returns false when the store could not be written (reported to the user).
bool apply_preferences(Workspace& ws, const Preferences& prefs);
// Shows the dialog through the platform; Cancel writes nothing. Returns 1 on OK, 0 on Cancel.
int edit_preferences(Workspace& ws);

} // namespace vt
