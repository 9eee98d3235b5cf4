// The Qt application under the windows of muimaster.library: exec.library creates it when the
// library is first opened and destroys it when the library is last closed.
#pragma once

// Creates the Qt application, or tells whether the one that exists has widgets. Fails, with one
// line on the standard error, when no window system can be reached and QT_QPA_PLATFORM names
// none.
bool open_qt_application();
// Destroys the Qt application that open_qt_application created, after its deferred deletions.
void close_qt_application();
