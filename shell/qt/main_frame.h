#pragma once

#include "shell/command_line.h"
#include "shell/qt/menu_layout.h"
#include "shell/qt/qt_platform.h"
#include "shell/qt/recent_files.h"
#include "shell/router.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

class QAction;
class QLabel;
class QMenu;
class QToolBar;

namespace vt {

class CVeltrosanDoc;
class CVeltrosanView;

struct FrameOptions {
  std::filesystem::path settings_file;  // empty: the per-user settings file
  std::filesystem::path work_dir;       // empty: the current folder
  bool interactive = true;              // false: no dialog waits for a user (QtPlatform)
};

// The main window: menus and toolbar over the router's actions, the spectrum view, the status
// bar (status line, data type, pointer read-out), the recent-file list, printing and export,
// and the registry of the modeless panels.
class CMainFrame : public QMainWindow {
  Q_OBJECT

public:
  using Options = FrameOptions;

  explicit CMainFrame(const Options& options = Options());
  ~CMainFrame() override;

  CVeltrosanDoc& document() { return *doc_; }
  CVeltrosanView* view() const { return view_; }
  QtPlatform& platform() { return platform_; }

  // The menu item (and toolbar button) of a router action; nullptr for an action the router
  // cannot run or that has no menu item.
  QAction* action(Action a) const { return actions_[static_cast<std::size_t>(a)]; }
  QMenu* menu(MenuGroup group) const;
  QToolBar* view_toolbar() const { return toolbar_; }
  QAction* exit_action() const { return exit_action_; }

  // Runs one action as its menu item does: wait cursor, the router, then the status panes and
  // the view brought up to date.
  RunStatus run_action(Action a, int code = 0);
  // After a request from outside the menus (a panel): the progress bar gone, the status panes,
  // menu checks and the view brought up to date.
  void refresh_after_action();
  // One line of the command interpreter.
  CommandOutcome run_command_line(std::string_view line);
  // Opens a data set by path (start-up argument, recent files); true when loaded.
  bool open_path(const std::string& path);

  QString status_text() const;
  QString data_type_text() const;
  QString pointer_text() const;
  void set_status_text(const QString& text);
  void set_data_type_text(const QString& text);
  void set_document_title(const QString& title);

  void add_recent_file(const std::string& path);
  const RecentFiles& recent_files() const { return recent_; }

  // A read-only window showing a text file (lists, reports, logs).
  void show_text_file(const std::filesystem::path& path);

  // The modeless panels and dialogs. When the router opens one, its factory (if any) builds the
  // window; the window sends its closing request through the router when it closes. Without a
  // factory the router forgets the window again and the status line says it is missing.
  using WindowFactory = std::function<QWidget*(CMainFrame& frame, ShellWindow window)>;
  void set_window_factory(ShellWindow window, WindowFactory factory);
  QWidget* shell_window(ShellWindow window) const;
  void close_panel(Panel panel);

  // File menu: print, preview, export (by suffix .pdf, .png, .svg), copy to the clipboard.
  void print_plot();
  void print_preview();
  void export_plot(const QString& suffix);
  bool export_plot_to(const std::filesystem::path& path);
  void copy_plot_to_clipboard();

private:
  void build_menus();
  void build_toolbar();
  void build_status_bar();
  void rebuild_recent_menu();
  void update_checks();
  void open_shell_window(ShellWindow window);

  QtPlatform platform_;
  std::unique_ptr<CVeltrosanDoc> doc_;
  RecentFiles recent_;
  CVeltrosanView* view_ = nullptr;
  std::array<QAction*, action_count> actions_{};
  std::map<MenuGroup, QMenu*> menus_;
  QMenu* recent_menu_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QAction* exit_action_ = nullptr;
  QLabel* status_label_ = nullptr;
  QLabel* data_type_label_ = nullptr;
  QLabel* pointer_label_ = nullptr;
  static constexpr std::size_t window_kinds = 8;
  std::array<WindowFactory, window_kinds> factories_{};
  std::array<QPointer<QWidget>, window_kinds> windows_{};
};

} // namespace vt
