// keymap: window-system scan codes and Qt key values become raw key codes of key positions.
#include "platform/keymap.h"

#include <gtest/gtest.h>

#include <Qt>
#include <ostream>

namespace {

struct key_case {
  const char* name;
  std::uint32_t scan_code;
  int qt_key;
  std::int32_t raw;
};

void PrintTo(const key_case& c, std::ostream* out) {
  *out << c.name;
}

class raw_key : public ::testing::TestWithParam<key_case> {};

TEST_P(raw_key, names_the_key_position) {
  const key_case& c = GetParam();
  EXPECT_EQ(raw_key_code(c.scan_code, c.qt_key), c.raw);
}

// The X11 scan codes of the keys the viewer uses, with a Qt key that would say otherwise, so
// that the scan code has to win; then the same keys without a scan code.
INSTANTIATE_TEST_SUITE_P(
    table, raw_key,
    ::testing::Values(
        key_case{"x11_left", 113, Qt::Key_unknown, 0x4F},
        key_case{"x11_right", 114, Qt::Key_unknown, 0x4E},
        key_case{"x11_up", 111, Qt::Key_unknown, 0x4C},
        key_case{"x11_down", 116, Qt::Key_unknown, 0x4D},
        // A French layout's W sits where a US keyboard has Z: the position counts.
        key_case{"x11_z_position", 52, Qt::Key_W, 0x31},
        key_case{"x11_x", 53, Qt::Key_unknown, 0x32}, key_case{"x11_c", 54, Qt::Key_unknown, 0x33},
        key_case{"x11_v", 55, Qt::Key_unknown, 0x34},
        key_case{"x11_space", 65, Qt::Key_unknown, 0x40},
        key_case{"x11_s", 39, Qt::Key_unknown, 0x21},
        key_case{"x11_escape", 9, Qt::Key_unknown, 0x45},
        key_case{"x11_keypad_enter", 104, Qt::Key_unknown, 0x43},
        key_case{"qt_left", 0, Qt::Key_Left, 0x4F}, key_case{"qt_right", 0, Qt::Key_Right, 0x4E},
        key_case{"qt_up", 0, Qt::Key_Up, 0x4C}, key_case{"qt_down", 0, Qt::Key_Down, 0x4D},
        key_case{"qt_z", 0, Qt::Key_Z, 0x31}, key_case{"qt_x", 0, Qt::Key_X, 0x32},
        key_case{"qt_c", 0, Qt::Key_C, 0x33}, key_case{"qt_v", 0, Qt::Key_V, 0x34},
        key_case{"qt_space", 0, Qt::Key_Space, 0x40}, key_case{"qt_s", 0, Qt::Key_S, 0x21},
        key_case{"qt_q_first_of_its_row", 0, Qt::Key_Q, 0x10},
        key_case{"qt_p_last_of_its_row", 0, Qt::Key_P, 0x19},
        key_case{"qt_l_last_of_its_row", 0, Qt::Key_L, 0x28},
        key_case{"qt_m_last_of_its_row", 0, Qt::Key_M, 0x37},
        key_case{"qt_shifted_digit_keeps_position", 0, Qt::Key_Exclam, 0x01},
        // A scan code the table lacks falls back to the Qt key.
        key_case{"unknown_scan_code_falls_back", 250, Qt::Key_Space, 0x40},
        key_case{"nothing_known", 0, Qt::Key_VolumeUp, -1}),
    [](const ::testing::TestParamInfo<key_case>& row) { return std::string(row.param.name); });

}  // namespace
