/*
 * Entry point for the Qt shell. It parses the command line, picks an offscreen platform when there
 * is no display and the job needs no user, then builds the main frame and sizes and shows it
 * before any file is opened. It then opens the given path and runs the command-line steps. With
 * --grab or --export it writes that file and exits, 0 only when every earlier step succeeded.
 * Otherwise it enters the event loop.
 */
#include "core/workspace.h"
#include "display/display_ops.h"
#include "shell/cli.h"
#include "shell/qt/app_options.h"
#include "shell/qt/main_frame.h"
#include "shell/qt/qt_platform.h"
#include "shell/qt/veltrosan_doc.h"

#include <QApplication>
#include <QPixmap>
#include <QSaveFile>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A variable that is set but empty counts as absent.
bool has_env(const char* name)
{
  const char* v = std::getenv(name);
  return v && *v;
}

// Runs the steps of the command line in order; false when one was abandoned.
bool run_steps(vt::CMainFrame& frame, const vt::AppOptions& o)
{
  // A failed step does not stop the rest; the result only records that one failed.
  bool all_ran = true;
  for (const auto& step : o.steps) {
    // Each step is one kind, tried in this order: a 2D sequence, a fixed region, a named action,
    // or command text.
    if (!step.steps_2d.empty()) {
      const auto run = [&](vt::Action a) { return frame.run_action(a); };
      auto& ws = frame.document().workspace();
      // The map is what the steps are for: shown once they leave processed data.
      all_ran &= vt::run_2d_steps(ws, step.steps_2d, run, stderr) &&
                 frame.run_action(vt::Action::show_2d_map) != vt::RunStatus::failed;
      continue;
    }
    if (step.region) {
      // After the region is set, the frame is refreshed by hand, since no action ran to refresh
      // it.
      vt::set_fixed_limits(frame.document().workspace(), step.region->first, step.region->second);
      frame.refresh_after_action();
      continue;
    }
    if (step.action) {
      all_ran &= frame.run_action(*vt::action_by_name(step.text)) != vt::RunStatus::failed;
      continue;
    }
    // The text can hold several commands, and each runs as its own command line.
    for (const auto& line : vt::command_items(step.text))
      all_ran &= frame.run_command_line(line).status != vt::RunStatus::failed;
  }
  return all_ran;
}

bool save_grab(vt::CMainFrame& frame, const std::string& file)
{
  const QPixmap picture = frame.grab();
  // QSaveFile replaces the file only on commit, so a failed save leaves any earlier file as it
  // was.
  QSaveFile out(QString::fromStdString(file));
  if (!out.open(QIODevice::WriteOnly) || !picture.save(&out, "PNG")) return false;
  return out.commit();
}

} // namespace

int main(int argc, char** argv)
{
  // Exit codes: 2 for bad options, 0 for help, and 1 for a missing display, a file that cannot be
  // written, or a step that failed.
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  const auto options = vt::parse_app_options(args, error);
  if (!options) {
    std::fprintf(stderr, "veltrosan: %s\n%s", error.c_str(), vt::app_usage);
    return 2;
  }
  if (options->help) {
    std::fputs(vt::app_usage, stdout);
    return 0;
  }
  // Without a display Qt would abort; the jobs without a user need none.
  if (!has_env("QT_QPA_PLATFORM") && !has_env("DISPLAY") && !has_env("WAYLAND_DISPLAY")) {
    if (!options->headless()) {
      std::fprintf(stderr, "veltrosan: no display (DISPLAY is not set); set QT_QPA_PLATFORM=offscreen for --grab or --export\n");
      return 1;
    }
    // Only a headless job gets here. It runs on the offscreen platform instead of failing for lack
    // of a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }

  vt::drop_harmless_qt_warnings();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Veltrosan"));
  QApplication::setOrganizationName(QStringLiteral("Veltrosan Software"));

  vt::CMainFrame::Options frame_options;
  frame_options.settings_file = options->settings_file;
  frame_options.work_dir = options->work_dir;
  // A headless frame also echoes status text, so the job's progress reaches the terminal.
  frame_options.interactive = !options->headless();
  vt::CMainFrame frame(frame_options);
  frame.platform().set_echo_status(options->headless());
  auto& ws = frame.document().workspace();
  if (options->format) {
    // The format from the command line is marked as forced, in addition to setting DataFormat.
    ws.data.DataFormat = static_cast<std::uint16_t>(*options->format);
    ws.data.format_forced = true;
  }

  frame.resize(options->width, options->height);
  frame.show();
  // The view has its size before anything is opened: the vertical scale follows its height.
  QApplication::processEvents();

  bool ok = true;
  if (!options->path.empty()) ok &= frame.open_path(options->path);
  ok &= run_steps(frame, *options);

  if (!options->grab_file.empty()) {
    // Pending paints are processed before the window is captured.
    QApplication::processEvents();
    if (!save_grab(frame, options->grab_file)) {
      std::fprintf(stderr, "veltrosan: cannot write %s\n", options->grab_file.c_str());
      return 1;
    }
    // A grab that was written still gives 1 when opening or a step failed.
    return ok ? 0 : 1;
  }
  if (!options->export_file.empty()) {
    if (!frame.export_plot_to(options->export_file)) return 1;
    return ok ? 0 : 1;
  }
  return app.exec();
}
