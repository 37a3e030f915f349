#include "qt_tests.h"

#include "shell/qt/qt_platform.h"

#include <QStandardPaths>

int main(int argc, char** argv)
{
  vt::drop_harmless_qt_warnings();
  // Qt's dialogs keep their state in the user's settings; the tests' temporary folders must not
  // end up there.
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  int failed = 0;
  failed += run_frame_tests(argc, argv);
  failed += run_view_tests(argc, argv);
  failed += run_output_tests(argc, argv);
  failed += run_dialog_tests(argc, argv);
  failed += run_first_contact_tests(argc, argv);
  failed += run_simulation_fit_tests(argc, argv);
  return failed == 0 ? 0 : 1;
}
