/*
 * Reads, defaults and stores the [Preferences] values of the workspace's settings store, and
 * copies the ones that take effect at once into the data set and the live switches. Text settings
 * fall back to defaults built from the environment and the program's location; integer settings
 * fall back to a caller-given value. edit_preferences joins the steps: read_preferences fills the
 * dialog, the platform shows it, and apply_preferences writes every field in one rewrite of the
 * file.
 */
#include "core/settings.h"

#include "core/workspace.h"

#include <charconv>
#include <cstdlib>
#include <map>
#include <unistd.h>

namespace vt {
namespace {

// A variable that is set but empty counts as unset, so HOME="" still gives the fallback.
std::string env_or(const char* name, const std::string& fallback)
{
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

} // namespace

std::string executable_folder()
{
  std::error_code ec;
  // Resolves the Linux /proc link to the running binary; any error, such as a missing /proc, gives
  // ".".
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

std::string default_setting_text(const std::string& name)
{
  // "/" when HOME is unset or empty, so the Scratch Folder default then becomes
  // "//.cache/veltrosan".
  const std::string home = env_or("HOME", "/");
  if (name == "Default Folder") return home;
  if (name == "Scratch Folder") return env_or("XDG_CACHE_HOME", home + "/.cache") + "/veltrosan";
  if (name == "Module Folder") return executable_folder();
  if (name == "Module Name") return "test";
  if (name == "Input Name") return "/input";
  if (name == "Output Name") return "/output";
  if (name == "Acrobat Reader") return "xdg-open";
  // Any other name has no default and gives an empty string.
  return {};
}

std::string get_setting_text(const Workspace& ws, const std::string& name, const std::string& fallback)
{
  // Each call reads the file anew, so a value stored by another process is seen here.
  return ws.settings.read(name).value_or(fallback);
}

std::string get_setting_text(const Workspace& ws, const std::string& name)
{
  return get_setting_text(ws, name, default_setting_text(name));
}

int get_setting_int(const Workspace& ws, const std::string& name, int fallback)
{
  const auto text = ws.settings.read(name);
  if (!text) return fallback;
  int value = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The whole text must be a number: "12abc", "+5", " 7" and values outside int all give the
  // fallback.
  return ec == std::errc() && end == text->data() + text->size() ? value : fallback;
}

void load_startup_settings(Workspace& ws)
{
  const int format = get_setting_int(ws, "Data Format", 0);
  // A stored value the program cannot handle would leave every open failing; start in Bruker.
  ws.data.DataFormat = format >= 0 && format <= 5 ? static_cast<std::uint16_t>(format) : 0;

  // The stored radio index 1 becomes the internal simulation code 3; anything other than 0 or 1 is
  // reported and treated as 0.
  const int sim = get_setting_int(ws, "Sim Mode", 0);
  if (sim == 0) {
    ws.data.SimMode = 0;
  } else if (sim == 1) {
    ws.data.SimMode = 3;
  } else {
    ws.platform.message(Icon::warning, "Unknown simulation mode: " + std::to_string(sim) + " in registry");
    ws.data.SimMode = 0;
  }
  ws.live.peak_rotation = static_cast<std::uint16_t>(get_setting_int(ws, "Peak Rotation", 0));
  ws.live.auto_load = get_setting_int(ws, "Auto Load", 1);
  ws.live.auto_save = get_setting_int(ws, "Auto Save", 1);
  ws.live.threads = get_setting_int(ws, "Threads", 0);
}

Preferences read_preferences(const Workspace& ws)
{
  // Each field below is a separate read of the whole settings file.
  Preferences p;
  p.default_folder = get_setting_text(ws, "Default Folder");
  // The format the program starts with when nothing is stored: preselecting another one would make
  // an OK given for any other field switch a first-time user's next start to that format.
  p.data_format = get_setting_int(ws, "Data Format", format_bruker);
  p.peak_rotation = get_setting_int(ws, "Peak Rotation", 0);
  p.scratch_folder = get_setting_text(ws, "Scratch Folder");
  p.module_folder = get_setting_text(ws, "Module Folder");
  p.sim_mode = get_setting_int(ws, "Sim Mode", 0);
  p.module_name = get_setting_text(ws, "Module Name");
  p.input_name = get_setting_text(ws, "Input Name");
  p.output_name = get_setting_text(ws, "Output Name");
  p.input_redirect = get_setting_int(ws, "Input Redirect", 1);
  p.acrobat_reader = get_setting_text(ws, "Acrobat Reader");
  p.auto_save = get_setting_int(ws, "Auto Save", 1);
  p.auto_load = get_setting_int(ws, "Auto Load", 1);
  p.threads = get_setting_int(ws, "Threads", 0);
  return p;
}

// The live switches are set before the file is written, so they change even when the write fails
// and false is returned.
bool apply_preferences(Workspace& ws, const Preferences& p)
{
  ws.platform.message(Icon::information, "Preferences Dialog:\n  Updating Registry");
  // All fourteen fields go into one map so that the store rewrites the file once; the map orders
  // them by name.
  const std::map<std::string, std::string> values{
    {"Default Folder", p.default_folder},
    {"Data Format", std::to_string(p.data_format)},
    {"Peak Rotation", std::to_string(p.peak_rotation)},
    {"Scratch Folder", p.scratch_folder},
    {"Module Folder", p.module_folder},
    {"Sim Mode", std::to_string(p.sim_mode)},
    {"Module Name", p.module_name},
    {"Input Name", p.input_name},
    {"Output Name", p.output_name},
    {"Input Redirect", std::to_string(p.input_redirect)},
    {"Acrobat Reader", p.acrobat_reader},
    {"Auto Save", std::to_string(p.auto_save)},
    {"Auto Load", std::to_string(p.auto_load)},
    {"Threads", std::to_string(p.threads)},
  };
  ws.live.peak_rotation = static_cast<std::uint16_t>(p.peak_rotation);
  ws.live.auto_load = p.auto_load;
  ws.live.auto_save = p.auto_save;
  ws.live.threads = p.threads;
  if (!ws.settings.write(values)) {
    ws.platform.message(Icon::error, "Cannot write the settings file " + ws.settings.path().string());
    return false;
  }
  return true;
}

int edit_preferences(Workspace& ws)
{
  // The dialog edits this copy; nothing is stored or applied unless the platform reports OK.
  Preferences p = read_preferences(ws);
  if (!ws.platform.edit_preferences(p)) return 0;
  apply_preferences(ws, p);
  return 1;
}

} // namespace vt
