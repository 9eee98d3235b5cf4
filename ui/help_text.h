// The help panel's text: every key and mouse action of the window, one row each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One row of the help: the raw key codes it names (none for a mouse action), how the keys are
// named on a US keyboard, and what they do.
struct help_row {
  std::vector<std::uint16_t> codes;
  const char* keys;
  std::string action;
};

// The rows in the order the panel shows them.
const std::vector<help_row>& help_rows();

// The panel's lines: a title, then each row's keys padded to one column and its action.
std::vector<std::string> help_lines();
