// The failure notice on Qt's QMessageBox, run modal in its own event loop like the file
// requester: a break closes it, and the close requests that it would make Qt drop are held for
// their windows.
#include "platform/failure_notice.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/break_signals.h"
#include "platform/exec.h"
#include "platform/held_close_requests.h"

namespace {

// The window that the notice is about: the active one, or, while the activation that a closed
// requester asked for is still on its way, the program's visible window that is no dialog.
QWidget* program_window() {
  if (QWidget* active = QApplication::activeWindow()) return active;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && qobject_cast<QDialog*>(widget) == nullptr) return widget;
  return nullptr;
}

}  // namespace

void show_failure_notice(const char* text) {
  show_failure_notice(failure_notice_title, text);
}

void show_failure_notice(const char* title, const char* text) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
  // The program is on its way out: nobody is there to read it.
  if ((SetSignal(0, 0) & SIGBREAKF_CTRL_C) != 0) return;

  const QPointer<QWidget> previous = program_window();
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(title),
                  QString::fromUtf8(text), QMessageBox::Ok, previous);
  box.setEscapeButton(QMessageBox::Ok);

  held_close_requests held;
  watch_for_break(&box, [&box] { box.reject(); });
  box.exec();
  // With no window manager nothing else would give the keys back to the window.
  if (previous) previous->activateWindow();
  held.release();
}
