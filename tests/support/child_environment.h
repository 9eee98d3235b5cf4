// The environment that a test gives the programs it runs as child processes.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The test's own environment for a child on display (none: no DISPLAY at all), without the
// variables that would send it to the user's desktop instead, and with a configuration folder
// (XDG_CONFIG_HOME) of its own, fresh and removed when the test process ends, so that the
// places and sizes that windows keep there reach neither the user's nor another child's; each
// NAME=value of overrides replaces the test's value of NAME.
std::vector<std::string> child_environment(const std::optional<std::string>& display,
                                           const std::vector<std::string>& overrides = {});
