/*
 * The main window of the Qt shell. It owns the document and the central view and builds the menus,
 * toolbar and status bar from the router's wired actions. Every action, command line and file open
 * runs under a wait cursor and then goes through refresh_after_action, which updates the data-type
 * label, the check marks and the view. Panels and dialogs the core asks for are made by factories
 * registered per ShellWindow and kept in windows_. Printing, plot export and clipboard copy draw
 * from the workspace, except the clipboard copy, which grabs the view.
 */
#include "shell/qt/main_frame.h"

#include "core/settings.h"
#include "core/spectrum_ops.h"
#include "core/text_file.h"
#include "core/workspace.h"
#include "shell/messages.h"
#include "shell/qt/dialogs.h"
#include "shell/qt/plot_export.h"
#include "shell/qt/qt_surface.h"
#include "shell/qt/veltrosan_doc.h"
#include "shell/qt/veltrosan_view.h"
#include "shell/qt/wait_cursor.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QToolBar>

#include <utility>

namespace vt {

namespace {

constexpr const char* idle_text = "for Help, press F1";
// 16 << 20 is 16777216 bytes, the most show_text_file reads.
constexpr std::uintmax_t max_shown_text_bytes = 16u << 20;

QString menu_text(std::string_view name)
{
  // A '&' in a name is text, not a keyboard accelerator.
  return text_from_bytes(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

std::size_t window_index(ShellWindow w)
{
  return static_cast<std::size_t>(w);
}

// The fallback "Panel" covers values outside the listed cases.
const char* window_title(ShellWindow w)
{
  switch (w) {
    case ShellWindow::process_panel: return "Process";
    case ShellWindow::process_2d_panel: return "2D Processing and Display";
    case ShellWindow::simulation_panel: return "Simulation";
    case ShellWindow::command_window: return "Command Line";
    case ShellWindow::phasing_dialog: return "Interactive Phasing";
    case ShellWindow::integration_dialog: return "Integration Dialog";
    case ShellWindow::baseline_dialog: return "Baseline Points";
    case ShellWindow::stacked_traces_panel: return "Scale and Shift Stacked or Inset Traces";
  }
  return "Panel";
}

std::optional<ShellWindow> window_of(Panel panel)
{
  switch (panel) {
    case Panel::process: return ShellWindow::process_panel;
    case Panel::process_2d: return ShellWindow::process_2d_panel;
    case Panel::interactive_phasing: return ShellWindow::phasing_dialog;
    case Panel::integration: return ShellWindow::integration_dialog;
    case Panel::baseline_points: return ShellWindow::baseline_dialog;
    case Panel::stacked_traces: return ShellWindow::stacked_traces_panel;
    case Panel::simulation: return ShellWindow::simulation_panel;
  }
  return std::nullopt;
}

// Menu items that show a state: a switch, or one choice of several.
std::optional<bool> checked_state(const Workspace& ws, Action a)
{
  const auto& d = ws.data;
  switch (a) {
    case Action::show_simulated: return ws.display.ShowSimulated != 0;
    case Action::show_inset: return ws.display.ShowInset != 0;
    case Action::interpolation_on: return ws.display.interpolation != 0;
    case Action::interpolation_off: return ws.display.interpolation == 0;
    case Action::peaks_and_match_on: return ws.display.peaks_and_match != 0;
    case Action::peaks_and_match_off: return ws.display.peaks_and_match == 0;
    case Action::tracking_cursor_on: return ws.display.tracking_cursor != 0;
    case Action::tracking_cursor_off: return ws.display.tracking_cursor == 0;
    case Action::peak_units_hz: return ws.proc.peak_units == units_hz;
    case Action::peak_units_ppm: return ws.proc.peak_units == units_ppm;
    case Action::format_bruker: return d.DataFormat == format_bruker;
    case Action::format_disnmr: return d.DataFormat == format_disnmr;
    case Action::format_dismsl: return d.DataFormat == format_dismsl;
    case Action::format_varian: return d.DataFormat == format_varian;
    case Action::format_jeol: return d.DataFormat == format_jeol;
    case Action::format_tecmag: return d.DataFormat == format_tecmag;
    case Action::format_jcamp: return d.DataFormat == format_jcamp;
    case Action::format_jeol_delta: return d.DataFormat == format_jeol_delta;
    case Action::mode_1d: return d.ProgramMode == 0;
    case Action::mode_2d: return d.ProgramMode == 1;
    default: return std::nullopt;
  }
}

std::filesystem::path settings_path(const CMainFrame::Options& o)
{
  return o.settings_file.empty() ? SettingsStore::default_path() : o.settings_file;
}

std::filesystem::path work_path(const CMainFrame::Options& o)
{
  return o.work_dir.empty() ? std::filesystem::current_path() : o.work_dir;
}

} // namespace

CMainFrame::CMainFrame(const Options& options) : recent_(settings_path(options))
{
  platform_.set_interactive(options.interactive);
  platform_.attach(this);
  // The document gets the same settings path as the recent-file list, so both use one store.
  doc_ = std::make_unique<CVeltrosanDoc>(platform_, settings_path(options), work_path(options));
  doc_->router().on_open_window = [this](ShellWindow w) { open_shell_window(w); };
  // Before the menus: the dialogs wire the actions that open them.
  DialogFactory::install(*this);

  view_ = new CVeltrosanView(*doc_, this);
  setCentralWidget(view_);
  build_status_bar();
  build_menus();
  build_toolbar();
  connect(view_, &CVeltrosanView::pointer_text_changed, pointer_label_, &QLabel::setText);

  set_document_title(QString::fromStdString(doc_->title()));
  refresh_after_action();
  view_->setFocus();
}

CMainFrame::~CMainFrame()
{
  // The panels and the view talk to the document, which goes before the base class deletes
  // the child widgets: they go first.
  for (auto& w : windows_) delete w.data();
  delete view_;
  view_ = nullptr;
  doc_->router().on_open_window = nullptr;
  platform_.attach(nullptr);
}

QMenu* CMainFrame::menu(MenuGroup group) const
{
  const auto it = menus_.find(group);
  return it == menus_.end() ? nullptr : it->second;
}

void CMainFrame::build_menus()
{
  // The order of the menus on the bar. A group left out of this list would never be created or
  // shown.
  constexpr MenuGroup order[] = {MenuGroup::file,     MenuGroup::edit,      MenuGroup::options,   MenuGroup::process,
                                 MenuGroup::phase,    MenuGroup::baseline,  MenuGroup::peaks,     MenuGroup::integrals,
                                 MenuGroup::view,     MenuGroup::simulation, MenuGroup::two_d,     MenuGroup::help};
  for (const auto g : order) {
    auto* m = new QMenu(text_from_bytes(menu_title(g)), this);
    // Check marks are refreshed each time a menu opens, so they follow changes made outside the
    // menus.
    connect(m, &QMenu::aboutToShow, this, &CMainFrame::update_checks);
    menus_[g] = m;
  }

  std::map<std::pair<MenuGroup, std::string>, QMenu*> submenus;
  const Router& router = doc_->router();
  for (std::size_t i = 0; i < action_count; ++i) {
    const auto a = static_cast<Action>(i);
    // Only actions the router has wired, and that have a menu group, get an item. The others keep
    // a null entry in actions_.
    if (!router.wired(a)) continue;
    const MenuPlace place = menu_place(a);
    if (place.group == MenuGroup::none) continue;
    QMenu* target = menus_[place.group];
    if (!place.submenu.empty()) {
      // Submenus are keyed by group and name, so items sharing a submenu name in one group go into
      // a single submenu.
      auto& sub = submenus[{place.group, std::string(place.submenu)}];
      if (!sub) sub = target->addMenu(menu_text(place.submenu));
      target = sub;
    }
    QAction* qa = target->addAction(menu_text(action_name(a)));
    qa->setStatusTip(menu_text(action_name(a)));
    if (checked_state(doc_->workspace(), a)) qa->setCheckable(true);
    connect(qa, &QAction::triggered, this, [this, a] { run_action(a); });
    actions_[i] = qa;
  }
  // Each shortcut is set only if its action got a menu item.
  if (auto* open = action(Action::open)) open->setShortcut(QKeySequence::Open);
  if (auto* save = action(Action::save_jdx)) save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  if (auto* block = action(Action::select_varian_block)) block->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
  // With a modifier: the plain letters belong to the view's keys.
  if (auto* fit = action(Action::fit_vertical)) fit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  if (auto* guide = action(Action::user_guide)) guide->setShortcut(QKeySequence(Qt::Key_F1));

  QMenu* file = menus_[MenuGroup::file];
  recent_menu_ = new QMenu(QStringLiteral("Recent &Files"), this);
  file->addSeparator();
  file->addMenu(recent_menu_);
  rebuild_recent_menu();
  file->addSeparator();
  QAction* print = file->addAction(QStringLiteral("&Print..."), this, &CMainFrame::print_plot);
  print->setShortcut(QKeySequence::Print);
  file->addAction(QStringLiteral("Print Pre&view..."), this, &CMainFrame::print_preview);
  file->addSeparator();
  file->addAction(QStringLiteral("Export Plot as P&DF..."), this, [this] { export_plot(QStringLiteral("pdf")); });
  file->addAction(QStringLiteral("Export Plot as P&NG..."), this, [this] { export_plot(QStringLiteral("png")); });
  file->addAction(QStringLiteral("Export Plot as &SVG..."), this, [this] { export_plot(QStringLiteral("svg")); });
  QAction* copy = file->addAction(QStringLiteral("&Copy Plot to Clipboard"), this, &CMainFrame::copy_plot_to_clipboard);
  copy->setShortcut(QKeySequence::Copy);
  file->addSeparator();
  exit_action_ = file->addAction(QStringLiteral("E&xit"), this, &QWidget::close);
  exit_action_->setShortcut(QKeySequence::Quit);

  // Groups that ended up with no items are left off the menu bar.
  for (const auto g : order)
    if (!menus_[g]->isEmpty()) menuBar()->addMenu(menus_[g]);
}

void CMainFrame::build_toolbar()
{
  toolbar_ = addToolBar(QStringLiteral("View"));
  toolbar_->setObjectName(QStringLiteral("view_toolbar"));
  toolbar_->setMovable(false);
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // The toolbar reuses the menu's QAction, so an action with no menu item gets no button.
  for (const auto a : toolbar_actions) {
    QAction* qa = action(a);
    if (!qa) continue;
    qa->setIconText(menu_text(toolbar_text(a)));
    qa->setToolTip(menu_text(action_name(a)));
    toolbar_->addAction(qa);
  }
  if (toolbar_->actions().isEmpty()) toolbar_->hide();
}

void CMainFrame::build_status_bar()
{
  status_label_ = new QLabel(QString::fromLatin1(idle_text), this);
  pointer_label_ = new QLabel(this);
  data_type_label_ = new QLabel(this);
  // The width is sized to a long sample reading, so the label does not resize as the pointer
  // moves.
  pointer_label_->setMinimumWidth(pointer_label_->fontMetrics().horizontalAdvance(
    QStringLiteral("Cursor Freq =  -12345.12345 PPM   Spect. Int. =  -1234567.123    Delta =   -12345.123 Hz")));
  statusBar()->addWidget(status_label_, 1);
  statusBar()->addPermanentWidget(pointer_label_);
  statusBar()->addPermanentWidget(data_type_label_);
}

void CMainFrame::rebuild_recent_menu()
{
  recent_menu_->clear();
  int number = 0;
  for (const auto& path : recent_.entries()) {
    // Entries are numbered from 1 with a '&' accelerator, as in "&1 /data/x.fid". The path is
    // captured by value for the open.
    const QString text = QStringLiteral("&%1 %2").arg(++number).arg(menu_text(path));
    recent_menu_->addAction(text, this, [this, path] { open_path(path); });
  }
  recent_menu_->setEnabled(!recent_.entries().empty());
}

void CMainFrame::update_checks()
{
  const auto& ws = doc_->workspace();
  for (std::size_t i = 0; i < action_count; ++i) {
    if (!actions_[i]) continue;
    if (const auto state = checked_state(ws, static_cast<Action>(i))) actions_[i]->setChecked(*state);
  }
}

void CMainFrame::refresh_after_action()
{
  // No refresh once the destructor has cleared the view.
  if (!view_) return;
  view_->clear_progress();
  data_type_label_->setText(QString::fromStdString(data_type_status(doc_->workspace().data)));
  update_checks();
  view_->refresh();
}

RunStatus CMainFrame::run_action(Action a, int code)
{
  RunStatus status;
  {
    // The wait cursor covers only the run and is restored before the refresh.
    WaitCursor wait;
    status = doc_->router().run(a, code);
  }
  refresh_after_action();
  return status;
}

CommandOutcome CMainFrame::run_command_line(std::string_view line)
{
  CommandOutcome outcome;
  {
    WaitCursor wait;
    outcome = apply_command_line(doc_->router(), line);
  }
  refresh_after_action();
  return outcome;
}

bool CMainFrame::open_path(const std::string& path)
{
  bool loaded = false;
  {
    WaitCursor wait;
    loaded = doc_->open(path);
  }
  refresh_after_action();
  return loaded;
}

QString CMainFrame::status_text() const
{
  return status_label_->text();
}

QString CMainFrame::data_type_text() const
{
  return data_type_label_->text();
}

QString CMainFrame::pointer_text() const
{
  return pointer_label_->text();
}

void CMainFrame::set_status_text(const QString& text)
{
  if (status_label_) status_label_->setText(text);
}

void CMainFrame::set_data_type_text(const QString& text)
{
  if (data_type_label_) data_type_label_->setText(text);
}

void CMainFrame::set_document_title(const QString& title)
{
  setWindowTitle(title + QStringLiteral(" - Veltrosan"));
}

void CMainFrame::add_recent_file(const std::string& path)
{
  // A list that could not be saved is reported on the status line, and the menu is rebuilt anyway.
  if (!recent_.add(path)) platform_.status("The recent-file list could not be saved");
  if (recent_menu_) rebuild_recent_menu();
}

void CMainFrame::show_text_file(const std::filesystem::path& path)
{
  // Files are read only up to max_shown_text_bytes. A read that gives nothing is reported, and no
  // viewer opens.
  const auto text = read_whole_file(path, max_shown_text_bytes);
  if (!text) {
    platform_.message(Icon::error, "Cannot show " + path.string());
    return;
  }
  auto* viewer = new QPlainTextEdit(this);
  // A separate top-level window that deletes itself on close, so viewers do not pile up as
  // children of the frame.
  viewer->setWindowFlag(Qt::Window);
  viewer->setAttribute(Qt::WA_DeleteOnClose);
  viewer->setObjectName(QStringLiteral("text_viewer"));
  viewer->setReadOnly(true);
  viewer->setLineWrapMode(QPlainTextEdit::NoWrap);
  viewer->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  viewer->setPlainText(text_from_bytes(*text));
  viewer->setWindowTitle(QString::fromStdString(path.filename().string()) + QStringLiteral(" - Veltrosan"));
  viewer->resize(720, 520);
  viewer->show();
}

void CMainFrame::set_window_factory(ShellWindow window, WindowFactory factory)
{
  factories_[window_index(window)] = std::move(factory);
}

QWidget* CMainFrame::shell_window(ShellWindow window) const
{
  return windows_[window_index(window)].data();
}

void CMainFrame::open_shell_window(ShellWindow window)
{
  const std::size_t i = window_index(window);
  // The registered factory is tried first. A null result falls through to the handling for windows
  // that cannot be shown.
  if (factories_[i]) {
    if (QWidget* w = factories_[i](*this, window)) {
      windows_[i] = w;
      w->show();
      w->raise();
      return;
    }
  }
  Router& router = doc_->router();
  switch (window) {
    case ShellWindow::integration_dialog:
    case ShellWindow::baseline_dialog:
      // The click mode works without its dialog; the menu's closing item ends it.
      return;
    case ShellWindow::phasing_dialog:
      // Phase mode is of no use without its sliders.
      router.send(Message::LWIDPHASEmsg, phase_request::cancel);
      break;
    // Other windows are dropped from the router's record before the status line reports them
    // missing.
    default: router.forget_window(window); break;
  }
  platform_.status(std::string(window_title(window)) + " is not available in this build");
}

void CMainFrame::close_panel(Panel panel)
{
  const auto window = window_of(panel);
  if (!window) return;
  // The core has done what the panel's closing request would do: the window goes without it.
  if (QWidget* w = windows_[window_index(*window)].data()) {
    w->hide();
    // The window is hidden now and deleted after the current event, and its slot is cleared at
    // once.
    w->deleteLater();
  }
  windows_[window_index(*window)] = nullptr;
}

void CMainFrame::print_plot()
{
  // Without a user, neither printing nor preview shows a dialog; both just return.
  if (!platform_.interactive()) return;
  QPrinter printer(QPrinter::HighResolution);
  prepare_printer(doc_->workspace(), printer);
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() != QDialog::Accepted) return;
  WaitCursor wait;
  print_plot_page(doc_->workspace(), printer);
}

void CMainFrame::print_preview()
{
  if (!platform_.interactive()) return;
  QPrinter printer(QPrinter::HighResolution);
  prepare_printer(doc_->workspace(), printer);
  QPrintPreviewDialog dialog(&printer, this);
  // The preview calls this each time it needs pages, so the plot is drawn again from the current
  // workspace.
  connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
          [this](QPrinter* p) { print_plot_page(doc_->workspace(), *p); });
  dialog.resize(1000, 760);
  dialog.exec();
}

void CMainFrame::export_plot(const QString& suffix)
{
  const std::string s = suffix.toStdString();
  std::string upper = suffix.toUpper().toStdString();
  FileChoice choice;
  choice.title = "Export Plot as " + upper;
  // For "pdf" this gives the title "Export Plot as PDF" and the filter "PDF files (*.pdf)".
  choice.filter = upper + " files (*." + s + ")";
  choice.start_folder = get_setting_text(doc_->workspace(), "Default Folder");
  choice.save = true;
  const auto chosen = platform_.choose_file(choice);
  if (!chosen) return;
  std::filesystem::path path(*chosen);
  // The suffix is added only when there is no extension, so "plot" becomes "plot.pdf" while
  // "plot.v2" is kept as it is.
  if (path.extension().empty()) path += "." + s;
  if (export_plot_to(path)) platform_.status("Plot exported to " + path.string());
}

bool CMainFrame::export_plot_to(const std::filesystem::path& path)
{
  WaitCursor wait;
  return export_plot_file(doc_->workspace(), path);
}

void CMainFrame::copy_plot_to_clipboard()
{
  // Copies what the view shows on screen, not the page drawn for export.
  QApplication::clipboard()->setImage(view_->grab().toImage());
  platform_.status("Plot copied to the clipboard");
}

} // namespace vt
