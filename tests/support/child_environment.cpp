// The test's own environment, from environ, less what would lead a child out of the test.
#include "tests/support/child_environment.h"

#include <memory>

#include "tests/support/scratch_folder.h"

extern char** environ;

namespace {

// The '=' must follow the name directly, so DISPLAY matches "DISPLAY=:1" but not "DISPLAY_X=1";
// the size test comes first and keeps that index inside the entry.
bool has_name(const std::string& entry, const std::string& name) {
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
         entry[name.size()] == '=';
}

// A fresh configuration folder, removed when the test process ends.
std::string fresh_config_folder() {
  // Static, so each folder outlives the call that made it and stays in place for a child still
  // running.
  static std::vector<std::unique_ptr<scratch_folder>> made;
  made.push_back(std::make_unique<scratch_folder>("glowpeek_child_config"));
  return made.back()->path();
}

}  // namespace

std::vector<std::string> child_environment(const std::optional<std::string>& display,
                                           const std::vector<std::string>& overrides) {
  std::vector<std::string> removed{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                   "XDG_SESSION_TYPE", "XDG_CONFIG_HOME"};
  // A name that is overridden also leaves the copied environment, so the child does not find two
  // entries for it: "LANG=C" removes the inherited LANG.
  for (const std::string& o : overrides) removed.push_back(o.substr(0, o.find('=')));
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string e = *entry;
    bool keep = true;
    for (const std::string& name : removed) keep = keep && !has_name(e, name);
    if (keep) environment.push_back(e);
  }
  if (display) environment.push_back("DISPLAY=" + *display);
  bool config_given = false;
  for (const std::string& o : overrides)
    config_given = config_given || has_name(o, "XDG_CONFIG_HOME");
  // Made only when needed: an XDG_CONFIG_HOME among the overrides is taken instead, and no folder
  // is created.
  if (!config_given) environment.push_back("XDG_CONFIG_HOME=" + fresh_config_folder());
  environment.insert(environment.end(), overrides.begin(), overrides.end());
  return environment;
}
