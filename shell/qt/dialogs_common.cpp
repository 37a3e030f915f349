/*
 * Provides the shared pieces of the shell's dialogs: number boxes that keep an untouched stored
 * value, helpers for radio groups, check boxes and labelled rows, C-locale number parsing, and the
 * base class of the modeless panels. DoubleBox and IntBox remember both the value they were filled
 * with and the value the widget actually shows after rounding and clamping; result compares the
 * box against the shown value, so an unchanged box returns the stored one. ShellPanel sends each
 * request through the document's router under a wait cursor and then refreshes the frame, and its
 * closeEvent sends the closing request at most once through closing_sent_. exec_dialog and
 * panel_button adjust the pointer and the Return key for modal dialogs and panel buttons.
 */
#include "shell/qt/dialogs_common.h"

#include "core/workspace.h"
#include "shell/qt/main_frame.h"
#include "shell/qt/veltrosan_doc.h"
#include "shell/qt/veltrosan_view.h"
#include "shell/qt/wait_cursor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>
#include <limits>

namespace vt {

DoubleBox::DoubleBox(double lowest, double highest, int decimals, QWidget* parent) : QDoubleSpinBox(parent)
{
  setDecimals(decimals);
  setRange(lowest, highest);
  // The C locale keeps the decimal point a dot whatever the system locale is, matching
  // parse_number.
  setLocale(QLocale::c());
  setAccelerated(true);
}

DoubleBox::DoubleBox(const ProcessingParam& p, QWidget* parent) : DoubleBox(p.lowest, p.highest, p.decimals, parent) {}

void DoubleBox::set_stored(double value)
{
  stored_ = value;
  // A non-finite value cannot be shown, so the box shows 0 while stored_ keeps the NaN or
  // infinity, and an untouched OK returns it unchanged.
  setValue(std::isfinite(value) ? value : 0.0);
  // shown_ is read back after setValue so that it holds the rounded and clamped value: with 2
  // decimals and range 0..100, storing 123.456 shows 100, and result() keeps returning 123.456
  // until the user changes the box.
  shown_ = this->value();
}

double DoubleBox::result() const
{
  // Typing the shown number back in also returns stored_, since the two cases cannot be told
  // apart.
  return value() == shown_ ? stored_ : value();
}

IntBox::IntBox(int lowest, int highest, QWidget* parent) : QSpinBox(parent)
{
  setRange(lowest, highest);
  setLocale(QLocale::c());
  setAccelerated(true);
}

IntBox::IntBox(const ProcessingParam& p, QWidget* parent)
  : IntBox(static_cast<int>(p.lowest), static_cast<int>(p.highest), parent)
{
}

void IntBox::set_stored(int value)
{
  stored_ = value;
  setValue(value);
  // The same clamping applies here: with range 2..3, storing 5 shows 3, and result() returns 5
  // while the box is untouched.
  shown_ = this->value();
}

int IntBox::result() const
{
  return value() == shown_ ? stored_ : value();
}

void check_radio(QButtonGroup& group, int id)
{
  // An id with no button leaves the group as it was, with its previous button or none still
  // checked.
  if (QAbstractButton* b = group.button(id)) b->setChecked(true);
}

int checked_id_or(const QButtonGroup& group, int fallback)
{
  const int id = group.checkedId();
  // QButtonGroup::checkedId gives -1 when no button is checked.
  return id == -1 ? fallback : id;
}

int checked_id_or_stored(const QButtonGroup& group, int shown, int stored)
{
  const int id = group.checkedId();
  // For example, with stored code 7 shown by button 0: an untouched OK returns 7, checking 2
  // returns 2, and going back to 0 returns 7 again.
  return id == -1 || id == shown ? stored : id;
}

QButtonGroup* radio_group(QObject* owner, QLayout* layout, std::initializer_list<std::pair<const char*, int>> choices)
{
  auto* group = new QButtonGroup(owner);
  for (const auto& [text, id] : choices) {
    auto* b = new QRadioButton(QString::fromLatin1(text));
    b->setObjectName(QString::fromLatin1(text));
    group->addButton(b, id);
    layout->addWidget(b);
  }
  return group;
}

QCheckBox* check_box(const char* text, bool on)
{
  auto* box = new QCheckBox(QString::fromLatin1(text));
  box->setObjectName(QString::fromLatin1(text));
  box->setChecked(on);
  return box;
}

void add_row(QFormLayout* layout, const char* label, QWidget* field)
{
  field->setObjectName(QString::fromLatin1(label));
  layout->addRow(QString::fromLatin1(label), field);
}

QDialogButtonBox* ok_cancel(QDialog* dialog)
{
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return box;
}

std::optional<double> parse_number(const QString& text)
{
  bool ok = false;
  const double v = QLocale::c().toDouble(text.trimmed(), &ok);
  // Text that parses to an infinity or NaN is refused like unreadable text.
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

double number_or_stored(const QLineEdit* edit, const QString& shown, double stored)
{
  // Text left exactly as it was filled in returns the stored double, so a value shown with fewer
  // digits is not rounded.
  if (edit->text() == shown) return stored;
  const auto v = parse_number(edit->text());
  // NaN marks unreadable text; the caller decides whether to refuse it.
  return v ? *v : std::numeric_limits<double>::quiet_NaN();
}

ShellPanel::ShellPanel(CMainFrame& frame, const QString& title) : QDialog(&frame), frame_(frame)
{
  // Closing deletes the panel, which is why send and its callers cannot assume the object survives
  // a request.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  setWindowTitle(title);
}

Router& ShellPanel::router()
{
  return frame_.document().router();
}

Workspace& ShellPanel::ws()
{
  return frame_.document().workspace();
}

RunStatus ShellPanel::send(Message message, int code)
{
  // The request may close this window; only the frame is used afterwards.
  CMainFrame& frame = frame_;
  RunStatus status;
  {
    WaitCursor wait;
    // The wait cursor is held only for the routed request; its scope ends before the frame
    // refreshes.
    status = frame.document().router().send(message, code);
  }
  frame.refresh_after_action();
  return status;
}

void ShellPanel::close_without_request()
{
  // Setting the flag before close makes closeEvent skip send_closing.
  closing_sent_ = true;
  close();
}

void ShellPanel::reject()
{
  // Escape and the close box end the window the same way.
  close();
}

void ShellPanel::closeEvent(QCloseEvent* event)
{
  if (!closing_sent_) {
    // The flag is set before send_closing, so a close started from inside the closing request does
    // not send it a second time.
    closing_sent_ = true;
    send_closing();
  }
  event->accept();
}

int exec_dialog(QDialog& dialog)
{
  const bool waiting = QApplication::overrideCursor() != nullptr;
  // An arrow is pushed over the active override cursor for the dialog's run and popped afterwards,
  // leaving the caller's wait cursor in place.
  if (waiting) QApplication::setOverrideCursor(Qt::ArrowCursor);
  const int result = dialog.exec();
  if (waiting) QApplication::restoreOverrideCursor();
  return result;
}

QPushButton* panel_button(const QString& text, QWidget* parent)
{
  auto* b = new QPushButton(text, parent);
  b->setObjectName(text);
  b->setAutoDefault(false);
  return b;
}

} // namespace vt
