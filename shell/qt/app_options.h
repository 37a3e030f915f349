#pragma once

#include "shell/router.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vt {

// The desktop program's command line:
//   veltrosan [--size WxH] [--cmd ...]... [--action ...]... [--2d STEPS]... [--region L:R]... [--settings FILE] [--workdir DIR] [--format FORMAT] [PATH]
//   veltrosan --grab FILE.png [--size WxH] [--cmd "WORDS; WORDS"]... [--action "MENU ITEM"]... [--2d STEPS]... [PATH]
//   veltrosan --export FILE.pdf|.png|.svg [--size WxH] [--cmd ...]... [--action ...]... [--2d STEPS]... [PATH]
// --grab and --export run without a user: they open PATH, run the steps in the order given,
// write the file and end.
struct AppOptions {
  struct Step {
    bool action = false;  // a router action by its menu name; otherwise a --cmd text
    std::string text;
    std::vector<Action> steps_2d;  // a --2d item: the 2D panel's steps, then the map shown
    std::optional<std::pair<double, double>> region;  // a --region item: left and right ppm
  };

  std::string path;
  std::string grab_file;
  std::string export_file;
  int width = 1200;
  int height = 800;
  std::vector<Step> steps;
  std::string settings_file;
  std::string work_dir;
  std::optional<int> format;  // DataFormat code
  bool help = false;

  bool headless() const { return !grab_file.empty() || !export_file.empty(); }
};

// Parses the arguments after the program name; nullopt with error set on a usage error.
std::optional<AppOptions> parse_app_options(const std::vector<std::string>& args, std::string& error);

extern const char* const app_usage;

// Splits a --cmd text into the command lines it holds (';'-separated), as the CLI does.
std::vector<std::string> command_items(const std::string& text);

} // namespace vt
