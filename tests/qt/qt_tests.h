#pragma once

#include "core/workspace.h"
#include "shell/qt/main_frame.h"
#include "shell/qt/veltrosan_doc.h"
#include "shell/qt/veltrosan_view.h"
#include "support/recording_platform.h"

#include <QApplication>

#include <filesystem>
#include <memory>
#include <string>

// Each file's test classes, run one after the other by main.
int run_frame_tests(int argc, char** argv);
int run_view_tests(int argc, char** argv);
int run_output_tests(int argc, char** argv);
int run_dialog_tests(int argc, char** argv);
int run_first_contact_tests(int argc, char** argv);
int run_simulation_fit_tests(int argc, char** argv);

namespace vt::test {

// A main window without interaction over a settings file and a working folder of its own,
// with a copy of a small Bruker 1D data set beside them. Auto Save and Auto Load are off so that
// nothing is written beside the data unless a test asks for it.
struct FrameFixture {
  TempDir tmp;
  std::filesystem::path settings_file = tmp / "settings.ini";
  std::filesystem::path fid;
  std::unique_ptr<CMainFrame> frame;

  explicit FrameFixture(const std::string& extra_settings = {})
  {
    write_bytes(settings_file, "[Preferences]\nAuto Save=0\nAuto Load=0\nScratch Folder=" + (tmp / "scratch").string() +
                                 "\nDefault Folder=" + tmp.path().string() + "\n" + extra_settings);
    std::filesystem::create_directories(tmp / "scratch");
    fid = copy_shared_data("bruker/aspirin-1h", tmp.path()) / "1" / "fid";
    make_frame();
  }

  void make_frame()
  {
    frame.reset();
    frame = std::make_unique<CMainFrame>(FrameOptions{settings_file, tmp.path(), false});
    frame->resize(1000, 700);
    frame->show();
    QApplication::processEvents();
  }

  Workspace& ws() { return frame->document().workspace(); }
  CVeltrosanView& view() { return *frame->view(); }

  // Opens the data set and transforms it, then paints once so that the view's pixel mapping
  // (Hz per pixel) is that of the spectrum.
  void open_and_process()
  {
    if (!frame->open_path(fid.string())) throw std::runtime_error("test data set did not load");
    frame->run_command_line("efp");
    paint();
  }

  void paint() { view().repaint(); }
};

} // namespace vt::test
