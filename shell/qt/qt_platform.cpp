/*
 * Implements the desktop Platform over Qt. Messages, questions, prompts and file choices become
 * modal dialogs parented to the attached main frame. Status text, progress, redraws, recent files
 * and titles are forwarded to the frame and its view when a frame is attached. Each dialog method
 * first checks interactive_: without interaction it writes to stderr, returns the preset answer or
 * cancels, so scripted runs never wait for a user. Every dialog is shown under a DialogCursor, so
 * a wait cursor set by the running command gives way to the arrow until the dialog closes. Outside
 * programs run through QProcess, either waited for with redirected channels or started detached.
 */
#include "shell/qt/qt_platform.h"

#include "core/open_data_set.h"
#include "core/settings.h"
#include "shell/qt/main_frame.h"
#include "shell/qt/qt_surface.h"
#include "shell/qt/veltrosan_view.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace vt {

namespace {

// Every string handed to Qt here goes through text_from_bytes, so text that is not valid UTF-8
// still shows, read as Latin-1.
QString qstr(std::string_view text)
{
  return text_from_bytes(text);
}

// Gives the prefix of the stderr line for a message without interaction; Icon::none falls out of
// the switch and gives "message".
const char* icon_prefix(Icon icon)
{
  switch (icon) {
    case Icon::error: return "error";
    case Icon::warning: return "warning";
    case Icon::information: return "info";
    case Icon::none: break;
  }
  return "message";
}

// A modal dialog shows the ordinary pointer even while an action holds the wait cursor.
class DialogCursor {
public:
  // Swaps the cursor only while some override is already active, so dialogs opened outside a busy
  // action leave the cursor stack untouched. active_ records whether a matching restore is owed.
  DialogCursor() : active_(QApplication::overrideCursor() != nullptr)
  {
    if (active_) QApplication::setOverrideCursor(Qt::ArrowCursor);
  }
  // Pops exactly the arrow pushed in the constructor, which brings back the earlier override.
  ~DialogCursor()
  {
    if (active_) QApplication::restoreOverrideCursor();
  }
  // A copy would run a second destructor and restore a cursor that was pushed only once.
  DialogCursor(const DialogCursor&) = delete;
  DialogCursor& operator=(const DialogCursor&) = delete;

private:
  bool active_;
};

constexpr const char* box_title = "Veltrosan";

} // namespace

namespace {

// Holds the handler that was installed before filtered_handler; it stays null until
// drop_harmless_qt_warnings records one.
QtMessageHandler previous_handler = nullptr;

// Drops only warnings whose text mentions propagateSizeHints. Everything else goes to the earlier
// handler or, when there is none, is formatted with Qt's message pattern onto stderr, and a fatal
// message then aborts.
void filtered_handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
  if (type == QtWarningMsg && text.contains(QLatin1String("propagateSizeHints"))) return;
  if (previous_handler) {
    previous_handler(type, context, text);
    return;
  }
  std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
  if (type == QtFatalMsg) std::abort();
}

} // namespace

void drop_harmless_qt_warnings()
{
  // Installing twice returns filtered_handler itself. Storing that as previous_handler would make
  // the handler call itself without end, so only a different old handler is kept.
  const QtMessageHandler old = qInstallMessageHandler(filtered_handler);
  if (old != filtered_handler) previous_handler = old;
}

std::string qt_file_filter(std::string_view filter)
{
  std::string out(filter);
  // Replaces each "*.*" with "*", e.g. "Data (*.*);;All (*.*)" becomes "Data (*);;All (*)". The
  // next search starts at at + 1, just after the one-character replacement.
  for (std::size_t at = out.find("*.*"); at != std::string::npos; at = out.find("*.*", at + 1)) out.replace(at, 3, "*");
  return out;
}

void QtPlatform::message(Icon icon, std::string_view text)
{
  // Recorded before the interactive check, so shown_messages() lists every message in both modes.
  shown_.emplace_back(icon, std::string(text));
  if (!interactive_) {
    // For example, a warning "Disk full" prints "warning: Disk full". The %.*s length keeps the
    // print within the view, which need not end in a null byte.
    std::fprintf(stderr, "%s: %.*s\n", icon_prefix(icon), static_cast<int>(text.size()), text.data());
    return;
  }
  QMessageBox::Icon qicon = QMessageBox::NoIcon;
  switch (icon) {
    case Icon::error: qicon = QMessageBox::Critical; break;
    case Icon::warning: qicon = QMessageBox::Warning; break;
    case Icon::information: qicon = QMessageBox::Information; break;
    case Icon::none: break;
  }
  DialogCursor cursor;
  // frame_ is a QPointer, so it is null when nothing is attached or the frame has been deleted;
  // the box then has no parent.
  QMessageBox box(qicon, QString::fromLatin1(box_title), qstr(text), QMessageBox::Ok, frame_);
  box.exec();
}

// Serves both question kinds: yes_no selects the Yes/No buttons, otherwise OK/Cancel.
bool QtPlatform::ask(std::string_view text, bool yes_no)
{
  if (!interactive_) {
    // The stderr line names the button that the preset answer stands for, e.g. a preset true on a
    // yes/no question prints "question: TEXT -> Yes".
    std::fprintf(stderr, "question: %.*s -> %s\n", static_cast<int>(text.size()), text.data(),
                 preset_answer_ ? (yes_no ? "Yes" : "OK") : (yes_no ? "No" : "Cancel"));
    return preset_answer_;
  }
  DialogCursor cursor;
  const auto buttons = yes_no ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok | QMessageBox::Cancel;
  QMessageBox box(QMessageBox::Question, QString::fromLatin1(box_title), qstr(text), buttons, frame_);
  const int answer = box.exec();
  // Only the Yes and OK results count as true; any other result of exec is false.
  return answer == QMessageBox::Yes || answer == QMessageBox::Ok;
}

bool QtPlatform::ask_ok_cancel(std::string_view text)
{
  return ask(text, false);
}

bool QtPlatform::ask_yes_no(std::string_view text)
{
  return ask(text, true);
}

void QtPlatform::status(std::string_view text)
{
  // Kept for last_status() even when no frame is attached, so tests and scripted runs can read it.
  last_status_ = text;
  if (echo_status_) std::fprintf(stderr, "status: %.*s\n", static_cast<int>(text.size()), text.data());
  if (frame_) frame_->set_status_text(qstr(text));
}

void QtPlatform::status_pane(std::string_view text)
{
  // Goes to the frame's data-type pane and is dropped when no frame is attached.
  if (frame_) frame_->set_data_type_text(qstr(text));
}

std::optional<std::string> QtPlatform::prompt_value(std::string_view title, std::string_view label,
                                                    std::string_view initial)
{
  // Without interaction a prompt counts as cancelled.
  if (!interactive_) return std::nullopt;
  DialogCursor cursor;
  bool ok = false;
  const QString value = QInputDialog::getText(frame_, qstr(title), qstr(label), QLineEdit::Normal, qstr(initial), &ok);
  // ok is false only on cancel; an accepted empty text still returns an empty string rather than
  // nullopt.
  if (!ok) return std::nullopt;
  return value.toStdString();
}

FileDialog::FileDialog(QWidget* parent, const FileChoice& choice, const std::vector<std::string>& recent_folders)
  : QFileDialog(parent, qstr(choice.title), QString::fromStdString(choice.start_folder))
{
  // The native dialogs of some desktops ignore the history and the side bar.
  setOption(QFileDialog::DontUseNativeDialog);
  // A save dialog accepts names that do not exist yet; an open dialog accepts only existing files.
  setAcceptMode(choice.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  setFileMode(choice.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // The choice's filters are separated by ";;", the same separator Qt uses, and the first one is
  // preselected.
  const QStringList filters = QString::fromStdString(qt_file_filter(choice.filter)).split(QStringLiteral(";;"));
  setNameFilters(filters);
  selectNameFilter(filters.front());
  // The side bar shows names only, and Bruker experiment folders are all numbers: it offers the
  // sample folder above them instead. Qt keeps side bars between runs; this one is built anew.
  QStringList history;
  // The side bar always starts with the computer root ("file:") and the home folder; the recent
  // folders follow, each added once.
  QList<QUrl> places{QUrl(QStringLiteral("file:")), QUrl::fromLocalFile(QDir::homePath())};
  for (const auto& folder : recent_folders) {
    const QString f = QString::fromStdString(folder);
    // Empty and repeated folders are skipped, so the history keeps the newest-first order without
    // duplicates.
    if (f.isEmpty() || history.contains(f)) continue;
    history << f;
    const QFileInfo info(f);
    bool numbered = false;
    // A folder whose name parses as an integer, e.g. /data/sample/10, puts its parent /data/sample
    // in the side bar, while /data/sample/proc goes in as itself.
    info.fileName().toInt(&numbered);
    const QUrl url = QUrl::fromLocalFile(numbered ? info.absolutePath() : info.absoluteFilePath());
    // Several numbered folders under one parent would otherwise add the same place again.
    if (!places.contains(url)) places << url;
  }
  setHistory(history);
  setSidebarUrls(places);
}

QString FileDialog::chosen() const
{
  // An experiment folder taken by accept() wins over the selection; otherwise the result is the
  // first selected file, or an empty string when nothing is selected.
  if (!experiment_.isEmpty()) return experiment_;
  const QStringList files = selectedFiles();
  return files.isEmpty() ? QString() : files.front();
}

// In open mode, a single selection that experiment_data_file resolves to a different path closes
// the dialog with that selection itself, instead of letting QFileDialog enter it as a folder.
void FileDialog::accept()
{
  const QStringList files = selectedFiles();
  if (acceptMode() == QFileDialog::AcceptOpen && files.size() == 1) {
    const std::string path = files.front().toStdString();
    const auto data_file = experiment_data_file(path);
    if (data_file && *data_file != path) {
      experiment_ = files.front();
      // QDialog::accept bypasses QFileDialog's own handling, so the dialog closes instead of
      // opening the folder.
      QDialog::accept();
      return;
    }
  }
  // Cleared so that a folder taken on an earlier accept does not outlive a later plain selection.
  experiment_.clear();
  QFileDialog::accept();
}

std::optional<std::string> QtPlatform::choose_file(const FileChoice& choice)
{
  // file_chooser takes precedence even in interactive mode, so tests can answer file choices.
  if (file_chooser) return file_chooser(choice);
  if (!interactive_) return std::nullopt;
  DialogCursor cursor;
  std::vector<std::string> folders;
  if (frame_) {
    // The parent folder of each recent data set, newest first, feeds the dialog's history and side
    // bar.
    for (const auto& path : frame_->recent_files().entries())
      folders.push_back(std::filesystem::path(path).parent_path().string());
  }
  FileDialog dialog(frame_, choice, folders);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QString path = dialog.chosen();
  // An accepted dialog with nothing chosen counts as a cancel.
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

bool QtPlatform::edit_preferences(Preferences& prefs)
{
  if (!preferences_dialog) {
    // Without an installed dialog the user gets a status note, and the call answers Cancel.
    status("Set Preferences... is not available in this build");
    return false;
  }
  if (!interactive_) return false;
  DialogCursor cursor;
  return preferences_dialog(prefs);
}

void QtPlatform::redraw()
{
  if (frame_ && frame_->view()) frame_->view()->refresh();
}

void QtPlatform::rescale()
{
  // Rescaling needs nothing more here than a redraw.
  redraw();
}

void QtPlatform::progress_2d(std::string_view stage, int counter, int total)
{
  // Goes straight to the view, which paints the bar at once while the operation holds the event
  // loop.
  if (frame_ && frame_->view()) frame_->view()->show_progress(qstr(stage), counter, total);
}

void QtPlatform::show_text_file(const std::filesystem::path& path)
{
  if (frame_) frame_->show_text_file(path);
}

// Runs argv[0] with the remaining elements as arguments and blocks until it ends. Returns the exit
// code, or -1 for an empty argv, a failed start or an abnormal exit.
int QtPlatform::run_program(const ProgramRun& run)
{
  if (run.argv.empty()) return -1;
  QProcess process;
  process.setProgram(QString::fromStdString(run.argv.front()));
  QStringList args;
  for (std::size_t i = 1; i < run.argv.size(); ++i) args << QString::fromStdString(run.argv[i]);
  process.setArguments(args);
  if (!run.working_dir.empty()) process.setWorkingDirectory(QString::fromStdString(run.working_dir.string()));
  // Without a stdin file the child reads the null device, so it never waits for input.
  process.setStandardInputFile(run.stdin_file.empty() ? QProcess::nullDevice()
                                                      : QString::fromStdString(run.stdin_file.string()));
  // What is not redirected goes where the program's own output goes.
  if (run.stdout_file.empty()) {
    // ForwardedChannels sends both the child's stdout and stderr to this program's own; with an
    // output file, only stderr is forwarded.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
  } else {
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QString::fromStdString(run.stdout_file.string()));
  }
  process.start();
  // A timeout of -1 waits without limit for the start and, below, for the end.
  if (!process.waitForStarted(-1)) return -1;
  process.waitForFinished(-1);
  if (process.exitStatus() != QProcess::NormalExit) return -1;
  return process.exitCode();
}

bool QtPlatform::start_program(const std::vector<std::string>& argv)
{
  if (argv.empty()) return false;
  // program_starter replaces the detached start when set; otherwise the result is whether QProcess
  // could start the program.
  if (program_starter) return program_starter(argv);
  QStringList args;
  for (std::size_t i = 1; i < argv.size(); ++i) args << QString::fromStdString(argv[i]);
  return QProcess::startDetached(QString::fromStdString(argv.front()), args);
}

void QtPlatform::close_panel(Panel panel)
{
  // This and the methods below forward to the frame and do nothing while no frame is attached.
  if (frame_) frame_->close_panel(panel);
}

void QtPlatform::add_recent_file(const std::string& path)
{
  if (frame_) frame_->add_recent_file(path);
}

void QtPlatform::set_document_title(std::string_view title)
{
  if (frame_) frame_->set_document_title(qstr(title));
}

} // namespace vt
