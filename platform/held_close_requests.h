// Close requests for the windows that a modal requester blocks.
//
// While a modal dialog runs, Qt drops the window system's close request for every window that
// the dialog blocks. An object of this class notices such requests while it lives (under X11:
// the window manager's WM_DELETE_WINDOW message, seen before Qt drops it) and, once the dialog
// has closed, release() hands each one to its window as a close event, which a window's widget
// turns into IDCMP_CLOSEWINDOW. On other window systems such a request stays dropped.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <vector>

class held_close_requests : public QAbstractNativeEventFilter {
 public:
  held_close_requests();
  ~held_close_requests() override;
  held_close_requests(const held_close_requests&) = delete;
  held_close_requests& operator=(const held_close_requests&) = delete;

  // Closes every window whose close request was held, once each.
  void release();

  bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override;

 private:
  std::uint32_t protocols_atom_ = 0;
  std::uint32_t delete_window_atom_ = 0;
  std::vector<QPointer<QWidget>> held_;
};
