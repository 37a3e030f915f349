#pragma once

#include "shell/messages.h"
#include "shell/processing_params.h"
#include "shell/router.h"

#include <QDialog>
#include <QDoubleSpinBox>
#include <QSpinBox>

#include <initializer_list>
#include <optional>
#include <utility>

class QButtonGroup;
class QCheckBox;
class QCloseEvent;
class QDialogButtonBox;
class QFormLayout;
class QLayout;
class QLineEdit;
class QPushButton;
class QWidget;

namespace vt {

class CMainFrame;
struct Workspace;

// A number box that gives back the value it was filled with unless the user changed it: opening
// a dialog and pressing OK must not round a stored value to the box's decimals or clamp one that
// lies outside the range offered for typing.
class DoubleBox : public QDoubleSpinBox {
public:
  DoubleBox(double lowest, double highest, int decimals, QWidget* parent = nullptr);
  // The range and decimals the command line enforces for the same parameter.
  explicit DoubleBox(const ProcessingParam& p, QWidget* parent = nullptr);
  void set_stored(double value);
  double result() const;

private:
  double stored_ = 0.0;
  double shown_ = 0.0;
};

class IntBox : public QSpinBox {
public:
  IntBox(int lowest, int highest, QWidget* parent = nullptr);
  explicit IntBox(const ProcessingParam& p, QWidget* parent = nullptr);
  void set_stored(int value);
  int result() const;

private:
  int stored_ = 0;
  int shown_ = 0;
};

// A radio group over the given ids; checked_id_or falls back when none is checked (a stored
// value that none of the buttons stands for stays as it is).
void check_radio(QButtonGroup& group, int id);
int checked_id_or(const QButtonGroup& group, int fallback);

// The id of the checked button, or stored while the one checked on opening still is: a code that
// the buttons show as another (a window code above 4 shown as "none") survives an untouched OK.
int checked_id_or_stored(const QButtonGroup& group, int shown, int stored);

// Radio buttons over the given ids, each named by its text, added to layout.
QButtonGroup* radio_group(QObject* owner, QLayout* layout, std::initializer_list<std::pair<const char*, int>> choices);
QCheckBox* check_box(const char* text, bool on);
// A labelled field, named by its label.
void add_row(QFormLayout* layout, const char* label, QWidget* field);
// OK and Cancel wired to the dialog's accept and reject.
QDialogButtonBox* ok_cancel(QDialog* dialog);

// A whole-text number in the C locale, surrounding blanks allowed; nullopt when it is not a
// finite number.
std::optional<double> parse_number(const QString& text);
// The number typed, the exact stored value when the text was left as filled in, NaN otherwise.
double number_or_stored(const QLineEdit* edit, const QString& shown, double stored);

// A modeless window of the shell over the main window. Each button sends its request through the
// router; whichever way the window closes (its own button, the close box, Escape), its closing
// request goes out exactly once, so that the main window forgets it and leaves its mode. When the
// core closes the window itself (close_panel), nothing is sent: the core has done it already.
class ShellPanel : public QDialog {
  Q_OBJECT

public:
  ShellPanel(CMainFrame& frame, const QString& title);

  void reject() override;

protected:
  CMainFrame& frame() { return frame_; }
  Router& router();
  Workspace& ws();

  // One request to the main window with the wait cursor, then the view brought up to date.
  // The window may be gone when it returns (a request can close it): callers that touch their
  // members afterwards hold a QPointer to themselves.
  RunStatus send(Message message, int code);
  // The closing request of this window.
  virtual void send_closing() = 0;
  // For a button whose own request already ends the window ("Apply and Exit").
  void close_without_request();

  void closeEvent(QCloseEvent* event) override;

private:
  CMainFrame& frame_;
  bool closing_sent_ = false;
};

// Runs a modal dialog with the ordinary pointer, even while a request holds the wait cursor.
int exec_dialog(QDialog& dialog);

// A push button of a panel. Return in an edit field must not press whichever button happens to
// come first: panel buttons are never pressed by Return unless made the default.
QPushButton* panel_button(const QString& text, QWidget* parent);

} // namespace vt
