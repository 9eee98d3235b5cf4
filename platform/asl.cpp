// asl.library's file requester on Qt's own (non-native) file dialog, so that
// it looks and behaves the same on every desktop and under Xvfb, and tests
// can find it as the application's active modal widget.
//
// The dialog runs its own event loop, so two things that the program's loop
// would have seen are taken care of here: a Ctrl-C break closes the requester
// as a cancel (and stays pending for the program's next Wait), and a close
// request of a window that the dialog blocks, which Qt would drop, reaches
// that window once the dialog has closed.
//
// Keys and clicks that were already queued when the break came could still
// confirm a name or open a question over the requester after it was told to
// close; so from the break on they are dropped, and every modal window and
// popup that shows up is closed again until the dialog's loop has ended.
#include "platform/asl.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <new>
#include <string>

#include "platform/break_signals.h"
#include "platform/exec.h"
#include "platform/held_close_requests.h"

namespace {

// A file request: its settings from the tag list and the storage behind
// fr_File and fr_Drawer.
struct file_request : FileRequester {
  std::string title;
  std::string initial_drawer;
  int initial_height = 0;
  bool drawers_only = false;
  bool for_opening = false;
  std::string proposed_name;
  std::string name_filter;
  std::string default_extension;
  std::string file;
  std::string drawer;

  file_request() : FileRequester{nullptr, nullptr} { point_results(); }
  void point_results() {
    fr_File = file.data();
    fr_Drawer = drawer.data();
  }
};

constexpr char program_drawer[] = "PROGDIR:";
constexpr std::size_t program_drawer_length = sizeof program_drawer - 1;

// The drawer as a Unix path: "PROGDIR:" and what follows it name the folder
// that holds the program and a path below it.
QString resolve_drawer(const std::string& drawer) {
  if (drawer.compare(0, program_drawer_length, program_drawer) != 0)
    return QFile::decodeName(drawer.c_str());
  const QString below = QFile::decodeName(drawer.c_str() + program_drawer_length);
  const QString folder = QCoreApplication::applicationDirPath();
  return below.isEmpty() ? folder : QDir(folder).filePath(below);
}

std::string encoded(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

bool break_pending() {
  return (SetSignal(0, 0) & SIGBREAKF_CTRL_C) != 0;
}

// Cancels the dialog and any modal window above it (the question whether to
// replace an existing file, which must not count as a yes), and closes the
// popups (the name field's list of matching names).
void cancel_modal_windows(QDialog& dialog) {
  for (int depth = 0; depth < 8; ++depth) {
    QWidget* popup = QApplication::activePopupWidget();
    if (popup == nullptr) break;
    popup->close();
  }
  for (int depth = 0; depth < 8; ++depth) {
    auto* above = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (above == nullptr || above == &dialog) break;
    above->reject();
  }
  dialog.reject();
}

// Drops the user's input to every widget once a break has arrived.
class input_after_break_filter : public QObject {
 public:
  input_after_break_filter() { QCoreApplication::instance()->installEventFilter(this); }
  ~input_after_break_filter() override {
    if (QCoreApplication::instance() != nullptr)
      QCoreApplication::instance()->removeEventFilter(this);
  }
  input_after_break_filter(const input_after_break_filter&) = delete;
  input_after_break_filter& operator=(const input_after_break_filter&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
        if (break_signal_arrived()) return true;
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }
};

// Time between two closings of whatever modal window or popup shows up after
// a break.
constexpr int recancel_interval_ms = 10;

}  // namespace

void* AllocAslRequest(std::uint32_t type, const TagItem* tags) {
  if (type != ASL_FileRequest) return nullptr;
  try {
    auto* request = new file_request;
    const TagItem* state = tags;
    while (const TagItem* tag = NextTagItem(&state)) {
      switch (tag->ti_Tag) {
        case ASLFR_TitleText:
          request->title = reinterpret_cast<const char*>(tag->ti_Data);
          break;
        case ASLFR_InitialDrawer:
          request->initial_drawer = reinterpret_cast<const char*>(tag->ti_Data);
          break;
        case ASLFR_InitialHeight:
          request->initial_height = static_cast<int>(tag->ti_Data);
          break;
        case ASLFR_DrawersOnly:
          request->drawers_only = tag->ti_Data != 0;
          break;
        case requester_proposed_name:
          request->proposed_name = reinterpret_cast<const char*>(tag->ti_Data);
          break;
        case requester_name_filter:
          request->name_filter = reinterpret_cast<const char*>(tag->ti_Data);
          break;
        case requester_for_opening:
          request->for_opening = tag->ti_Data != 0;
          break;
        case requester_default_extension:
          request->default_extension = reinterpret_cast<const char*>(tag->ti_Data);
          break;
        default:  // tags this requester does not know
          break;
      }
    }
    return static_cast<FileRequester*>(request);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool RequestFile(FileRequester* requester) {
  // Widgets need a QApplication; opening muimaster.library creates it.
  if (requester == nullptr || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
    return false;
  auto& request = *static_cast<file_request*>(requester);
  // The program is on its way out: no requester is shown.
  if (break_pending()) return false;

  // The window that had the keys gets them back once the dialog closes: with
  // no window manager nothing else would give it the focus again.
  const QPointer<QWidget> previous = QApplication::activeWindow();

  QFileDialog dialog(previous, QString::fromLocal8Bit(request.title.c_str()),
                     resolve_drawer(request.initial_drawer));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (request.drawers_only) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
  } else if (request.for_opening) {
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Pictures named in capitals (PROBE.HDR) match the lower-case patterns as well, whatever the
    // dialog would take by default.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    if (!request.name_filter.empty())
      dialog.setNameFilter(QString::fromUtf8(request.name_filter.c_str()));
  } else {
    // A save dialog asks before it accepts the name of an existing file.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (!request.name_filter.empty())
      dialog.setNameFilter(QString::fromUtf8(request.name_filter.c_str()));
    // The dialog adds it to the names it gives, and asks about replacing the name with it.
    if (!request.default_extension.empty())
      dialog.setDefaultSuffix(QString::fromUtf8(request.default_extension.c_str()));
    auto* name_field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // Without the list of matching names that pops up under the field: while it comes and goes
    // the field can lose the keys for a moment, and the dialog then writes the name of the file
    // highlighted in its folder's list over what has been typed so far, so that a path typed
    // whole ended up as "saved.png.png". The folder's list still follows the typing.
    if (name_field != nullptr) name_field->setCompleter(nullptr);
    if (!request.proposed_name.empty()) {
      const QString proposal = QFile::decodeName(request.proposed_name.c_str());
      // Put into the name field itself, not through selectFile: the dialog applies a selected
      // file again once its folder's listing arrives, which can be after the user has begun to
      // type, and would replace what was typed. Selected, so that a name typed at once replaces
      // the proposal instead of following it; and given the keys, so that what is typed goes
      // into the name and not into a search of the folder's list.
      if (name_field != nullptr) {
        name_field->setText(proposal);
        name_field->selectAll();
        name_field->setFocus(Qt::OtherFocusReason);
      } else {
        dialog.selectFile(proposal);
      }
    }
  }
  if (request.initial_height > 0) dialog.resize(dialog.sizeHint().width(), request.initial_height);

  held_close_requests held;
  const input_after_break_filter input_filter;
  QTimer recancel;
  recancel.setInterval(recancel_interval_ms);
  QObject::connect(&recancel, &QTimer::timeout, [&dialog] { cancel_modal_windows(dialog); });
  watch_for_break(&dialog, [&dialog, &recancel] {
    // Started first: whatever the closing itself leads to is closed in turn.
    recancel.start();
    cancel_modal_windows(dialog);
  });
  // A break that came after the user's confirmation counts as a cancel as well.
  const bool confirmed =
      dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() && !break_pending();
  if (previous) previous->activateWindow();
  held.release();
  if (!confirmed) return false;

  // Split the choice into the drawer and the name within it.
  const QFileInfo chosen(dialog.selectedFiles().constFirst());
  if (request.drawers_only) {
    request.drawer = encoded(chosen.absoluteFilePath());
    request.file.clear();
  } else {
    request.drawer = encoded(chosen.absolutePath());
    request.file = encoded(chosen.fileName());
  }
  request.point_results();
  return true;
}

void FreeAslRequest(void* requester) {
  delete static_cast<file_request*>(static_cast<FileRequester*>(requester));
}
