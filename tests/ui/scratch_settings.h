// The user's configuration folder for the tests of one process: a fresh folder, made on first
// use and removed at exit, so that the windows that the tests open keep their places apart
// from the user's and from other test processes.
#pragma once

#include <stdlib.h>

#include <QFile>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/window_settings.h"

class scratch_settings {
 public:
  // The folder, which XDG_CONFIG_HOME names from the first call on.
  static const std::string& folder() {
    static const scratch_settings settings;
    return settings.path_;
  }

  // Forgets every place and size that the program's windows (base "Glowpeek") were kept at.
  static void forget_kept_windows() {
    folder();
    QFile::remove(window_settings_file("Glowpeek"));
  }

 private:
  scratch_settings() {
    std::string name =
        (std::filesystem::temp_directory_path() / "glowpeek_settings_XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) std::abort();
    path_ = name;
    setenv("XDG_CONFIG_HOME", path_.c_str(), 1);
  }
  ~scratch_settings() { std::filesystem::remove_all(path_); }

  std::string path_;
};
