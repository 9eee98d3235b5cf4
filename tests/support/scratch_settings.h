// The user's configuration folder for the tests of one process: a scratch folder, made on first
// use and removed at exit, so that the windows that the tests open keep their places, and the
// file requester its history, apart from the user's and from other test processes.
#pragma once

#include <stdlib.h>

#include <QFile>
#include <string>

#include "platform/window_settings.h"
#include "tests/support/scratch_folder.h"

class scratch_settings {
 public:
  // The folder, which XDG_CONFIG_HOME names from the first call on.
  static const std::string& folder() {
    static const scratch_settings settings;
    return settings.folder_.path();
  }

  // Forgets every place and size that the program's windows (base "Glowpeek") were kept at.
  static void forget_kept_windows() {
    folder();
    QFile::remove(window_settings_file("Glowpeek"));
  }

 private:
  scratch_settings() { setenv("XDG_CONFIG_HOME", folder_.path().c_str(), 1); }

  scratch_folder folder_{"glowpeek_settings"};
};
