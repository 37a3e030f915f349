/*
 * Turns the desktop program's argument list into an AppOptions record and holds the usage text
 * printed for it. parse_app_options walks the arguments once. Options that take a value consume
 * the next argument. --cmd, --action, --2d and --region each append a Step, so the steps keep the
 * order they were typed. An argument not starting with '-' becomes the data set path. Parsing
 * stops at the first problem and returns nullopt with a message in error. command_items splits one
 * --cmd text at its semicolons.
 */
#include "shell/qt/app_options.h"

#include "shell/cli.h"
#include "shell/router.h"

#include <charconv>

namespace vt {

const char* const app_usage =
  "usage:\n"
  "  veltrosan [--size WxH] [--cmd \"WORDS; WORDS\"]... [--action \"MENU ITEM\"]... [--2d \"STEP; STEP\"]...\n"
  "            [--region L:R]...\n"
  "            [--format FORMAT] [--settings FILE] [--workdir DIR] [PATH]\n"
  "  veltrosan --grab FILE.png [--size WxH] [--cmd \"WORDS; WORDS\"]... [--action \"MENU ITEM\"]... [--2d STEPS]...\n"
  "            [PATH]\n"
  "  veltrosan --export FILE.pdf|FILE.png|FILE.svg [--size WxH] [--cmd ...]... [--action ...]... [--2d STEPS]...\n"
  "            [PATH]\n"
  "\n"
  "  PATH              data set to open at start-up (a Bruker fid or ser file, ...)\n"
  "  --grab FILE.png   open PATH, run the steps, save a picture of the main window, and end\n"
  "  --export FILE     open PATH, run the steps, write the printed page (.pdf, .png or .svg), and end\n"
  "  --size WxH        window size in pixels (default 1200x800)\n"
  "  --cmd WORDS       command lines as typed in the command window, separated by ';'\n"
  "  --action NAME     a menu item by its name, e.g. \"Pick Peaks and Append to List\"\n"
  "  --region L:R      show the region from L to R ppm (a step, in order with the others)\n"
  "  --2d STEPS        2D steps as veltrosan-cli process runs them (f2, f1, both, phase-f2, phase-f1,\n"
  "                    magnitude, smooth, sym-magnitude, sym-phase, abs-f1, abs-f2, drift-f1, drift-f2,\n"
  "                    hogwash-f1), separated by ';'; the 2D map is shown after them\n"
  "  --format FORMAT   bruker, varian, jeol, jdf, tecmag, disnmr, dismsl or jcamp (default: the setting)\n"
  "  --settings FILE   settings file (default: $XDG_CONFIG_HOME/Veltrosan Software/Veltrosan.ini)\n"
  "  --workdir DIR     working folder for sw_error.txt, phase.txt and other work files\n"
  "  -h, --help        show this text\n"
  "Steps run in the order given, after PATH is opened. Without a user, questions are answered OK/Yes and messages go\n"
  "to stderr; the exit status is 1 when PATH cannot be loaded, a step failed or the file cannot\n"
  "be written, 2 on a usage error.\n";

namespace {

// Accepts only when from_chars consumes the whole text, so "12x" and " 12" fail, as do an empty
// text and a value outside int; a leading '-' is taken but a '+' is not.
std::optional<int> parse_int(std::string_view text)
{
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

} // namespace

std::optional<AppOptions> parse_app_options(const std::vector<std::string>& args, std::string& error)
{
  AppOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      o.help = true;
      continue;
    }
    // Each option listed here consumes the next argument as its value even when that argument
    // starts with '-', so "--cmd --help" stores "--help" as a command line.
    const bool takes_value = a == "--grab" || a == "--export" || a == "--size" || a == "--cmd" || a == "--action" ||
                             a == "--settings" || a == "--workdir" || a == "--format" || a == "--2d" ||
                             a == "--region";
    if (takes_value) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return std::nullopt;
      }
      const std::string& value = args[++i];
      if (a == "--grab") {
        o.grab_file = value;
      } else if (a == "--export") {
        o.export_file = value;
      } else if (a == "--size") {
        // The text splits at its first 'x': "1200x800" gives w=1200 and h=800, while "1200X800",
        // "1200x" and "800x600x2" all fail parse_int on one side.
        const auto x = value.find('x');
        const auto w = x == std::string::npos ? std::nullopt : parse_int(std::string_view(value).substr(0, x));
        const auto h = x == std::string::npos ? std::nullopt : parse_int(std::string_view(value).substr(x + 1));
        // Large enough for the menus and toolbar, small enough for any image.
        if (!w || !h || *w < 320 || *h < 240 || *w > 10000 || *h > 10000) {
          error = "--size needs WIDTHxHEIGHT in pixels, from 320x240 to 10000x10000, not '" + value + "'";
          return std::nullopt;
        }
        o.width = *w;
        o.height = *h;
      } else if (a == "--cmd") {
        o.steps.push_back({false, value, {}, {}});
      } else if (a == "--action") {
        // Menu names are checked here, so a misspelt item is a usage error before any data set is
        // opened.
        if (!action_by_name(value)) {
          error = "--action: no menu item is named '" + value + "'";
          return std::nullopt;
        }
        o.steps.push_back({true, value, {}, {}});
      } else if (a == "--2d") {
        AppOptions::Step step;
        // parse_2d_steps writes its own message into error; an accepted text that yields no step
        // is refused separately below.
        if (!parse_2d_steps(value, step.steps_2d, error)) return std::nullopt;
        if (step.steps_2d.empty()) {
          error = "--2d needs at least one step";
          return std::nullopt;
        }
        step.text = value;
        o.steps.push_back(std::move(step));
      } else if (a == "--region") {
        AppOptions::Step step;
        step.region = parse_ppm_region(value);
        if (!step.region) {
          error = "--region needs LEFT_PPM:RIGHT_PPM (two different numbers), not '" + value + "'";
          return std::nullopt;
        }
        step.text = value;
        o.steps.push_back(std::move(step));
      } else if (a == "--settings") {
        o.settings_file = value;
      } else if (a == "--workdir") {
        o.work_dir = value;
      } else if (a == "--format") {
        // format_code gives a negative code for an unknown name, and the numeric code rather than
        // the name is kept.
        const int code = format_code(value);
        if (code < 0) {
          error = "unknown --format '" + value + "'";
          return std::nullopt;
        }
        o.format = code;
      }
      continue;
    }
    // A lone "-" is not taken as an option, so it falls through and becomes the path.
    if (a.size() > 1 && a[0] == '-') {
      error = "unknown option '" + a + "'";
      return std::nullopt;
    }
    if (!o.path.empty()) {
      error = "only one data set can be opened: '" + o.path + "' and '" + a + "'";
      return std::nullopt;
    }
    o.path = a;
  }
  // Checked after the loop so the refusal holds whichever of the two options comes first.
  if (!o.grab_file.empty() && !o.export_file.empty()) {
    error = "--grab and --export cannot be combined";
    return std::nullopt;
  }
  return o;
}

// Every ';' ends an item, and the text after the last one is one more item, so empty items are
// kept: "a;;b" gives "a", "", "b"; "a;" gives "a" and ""; "" gives one empty item. The loop
// condition start <= size is what produces that final item.
std::vector<std::string> command_items(const std::string& text)
{
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    items.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

} // namespace vt
