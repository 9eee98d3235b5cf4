// The key table against the view state: each key's effect, the keys that must do nothing, the
// superclass getting every message, and the key sequences whose rounding is fixed.
#include "ui/handle_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/ui/key_window.h"

namespace {

struct view_values {
  float yaw, pitch, focal_length;
  std::int32_t render_mode, tone_request, redraw_needed;
  bool operator==(const view_values&) const = default;
};

std::ostream& operator<<(std::ostream& out, const view_values& v) {
  return out << "yaw " << v.yaw << ", pitch " << v.pitch << ", focal length " << v.focal_length
             << ", mode " << v.render_mode << ", tone request " << v.tone_request << ", redraw "
             << v.redraw_needed;
}

view_values current_view() {
  return {yaw, pitch, focal_length, render_mode, tone_request, redraw_needed};
}

// Every case starts here: turned, not yet due for a redraw.
constexpr view_values start{10.0f, -20.0f, 400.0f, 1, 0, 0};

struct key_case {
  const char* name;
  std::uint32_t message_class;
  std::uint16_t code;
  view_values after;
};

void PrintTo(const key_case& c, std::ostream* out) {
  *out << c.name;
}

class key_table : public key_window, public ::testing::WithParamInterface<key_case> {};
using key_handling = key_window;

TEST_P(key_table, changes_the_view_state_and_passes_the_message_on) {
  const key_case& c = GetParam();
  yaw = start.yaw;
  pitch = start.pitch;
  const std::vector<std::uint32_t> before = buffer;

  EXPECT_EQ(handle(c.code, c.message_class), key_window_support::super_result);

  EXPECT_EQ(current_view(), c.after);
  EXPECT_EQ(key_window_support::codes_at_super, std::vector<int>{c.code});
  // Only Space into mode 0 touches the buffer, and no case here enters mode 0.
  EXPECT_EQ(buffer, before);
}

// 400 / 1.2 rounded to float.
constexpr float wider = 333.33334f;

INSTANTIATE_TEST_SUITE_P(
    codes, key_table,
    ::testing::Values(
        key_case{"left", IDCMP_RAWKEY, 0x4F, {15.0f, -20.0f, 400.0f, 1, 0, 1}},
        key_case{"right", IDCMP_RAWKEY, 0x4E, {5.0f, -20.0f, 400.0f, 1, 0, 1}},
        key_case{"up", IDCMP_RAWKEY, 0x4C, {10.0f, -25.0f, 400.0f, 1, 0, 1}},
        key_case{"down", IDCMP_RAWKEY, 0x4D, {10.0f, -15.0f, 400.0f, 1, 0, 1}},
        key_case{"z_wider", IDCMP_RAWKEY, 0x31, {10.0f, -20.0f, wider, 1, 0, 1}},
        key_case{"x_narrower", IDCMP_RAWKEY, 0x32, {10.0f, -20.0f, 480.0f, 1, 0, 1}},
        key_case{"c_brighter", IDCMP_RAWKEY, 0x33, {10.0f, -20.0f, 400.0f, 1, 1, 1}},
        key_case{"v_darker", IDCMP_RAWKEY, 0x34, {10.0f, -20.0f, 400.0f, 1, 2, 1}},
        key_case{"space_next_mode", IDCMP_RAWKEY, 0x40, {10.0f, -20.0f, 400.0f, 2, 0, 1}},
        // Releases are the codes plus 0x80 and match no row.
        key_case{"left_released", IDCMP_RAWKEY, 0xCF, start},
        key_case{"c_released", IDCMP_RAWKEY, 0xB3, start},
        key_case{"space_released", IDCMP_RAWKEY, 0xC0, start},
        key_case{"s_released", IDCMP_RAWKEY, 0xA1, start},
        // Keys outside the table, and the qualifier keys' own codes (left Shift, Control).
        key_case{"a_key", IDCMP_RAWKEY, 0x20, start}, key_case{"escape", IDCMP_RAWKEY, 0x45, start},
        key_case{"left_shift", IDCMP_RAWKEY, 0x60, start},
        key_case{"control", IDCMP_RAWKEY, 0x63, start},
        // Another class of message with the code of a key in the table.
        key_case{"not_a_raw_key", IDCMP_CLOSEWINDOW, 0x4F, start}),
    [](const ::testing::TestParamInfo<key_case>& row) { return std::string(row.param.name); });

TEST_F(key_handling, a_call_without_an_input_message_only_goes_to_the_superclass) {
  EXPECT_EQ(DoMethod(area, MUIM_HandleInput, nullptr, MUIKEY_NONE),
            key_window_support::super_result);
  EXPECT_EQ(key_window_support::codes_at_super, std::vector<int>{-1});
  EXPECT_EQ(current_view(), (view_values{0.0f, 0.0f, 400.0f, 1, 0, 0}));
}

TEST_F(key_handling, shift_and_a_held_key_act_like_plain_presses) {
  open();
  // Shift+C through the window, with Shift's own press and release around it.
  send_key(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
  tap(Qt::Key_C, Qt::ShiftModifier);
  send_key(QEvent::KeyRelease, Qt::Key_Shift);
  new_input();
  EXPECT_EQ(current_view(), (view_values{0.0f, 0.0f, 400.0f, 1, 1, 1}));

  // Cursor left held for three repeats turns four steps; with Control held, V darkens.
  redraw_needed = 0;
  send_key(QEvent::KeyPress, Qt::Key_Left);
  for (int i = 0; i < 3; ++i) {
    send_key(QEvent::KeyRelease, Qt::Key_Left, Qt::NoModifier, true);
    send_key(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, true);
  }
  send_key(QEvent::KeyRelease, Qt::Key_Left);
  tap(Qt::Key_V, Qt::ControlModifier);
  new_input();
  EXPECT_EQ(current_view(), (view_values{20.0f, 0.0f, 400.0f, 1, 2, 1}));
}

TEST_F(key_handling, wider_and_narrower_in_either_order_give_400_back_exactly) {
  handle(0x31);
  EXPECT_EQ(focal_length, wider);
  handle(0x32);
  EXPECT_EQ(focal_length, 400.0f);
  handle(0x32);
  EXPECT_EQ(focal_length, 480.0f);
  handle(0x31);
  EXPECT_EQ(focal_length, 400.0f);
}

TEST_F(key_handling, only_the_last_tone_request_before_a_render_counts) {
  struct sequence {
    std::vector<std::uint16_t> codes;
    std::int32_t pending;
  };
  for (const sequence& s : {sequence{{0x33, 0x34}, 2}, sequence{{0x34, 0x33}, 1},
                            sequence{{0x33, 0x33, 0x33}, 1}, sequence{{0x34, 0x4F, 0x40}, 2}}) {
    tone_request = 0;
    for (std::uint16_t code : s.codes) handle(code);
    EXPECT_EQ(tone_request, s.pending) << "after " << s.codes.size() << " keys";
  }
}

TEST_F(key_handling, space_steps_through_2_0_1_2_and_clears_the_buffer_entering_0) {
  for (std::int32_t mode : {2, 0, 1, 2}) {
    std::fill(buffer.begin(), buffer.end(), 0x01020304u);
    redraw_needed = 0;
    handle(0x40);
    EXPECT_EQ(render_mode, mode);
    EXPECT_EQ(redraw_needed, 1);
    const std::uint32_t expected = mode == 0 ? 0u : 0x01020304u;
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), expected),
              static_cast<std::ptrdiff_t>(buffer.size()))
        << "in mode " << mode;
  }
}

// A smooth picture, so that the rounding of a full turn moves no sample across a sharp edge.
color smooth(int x, int y) {
  return {static_cast<float>(x) / 64.0f, static_cast<float>(y) / 32.0f, 0.25f};
}

TEST_F(key_handling, seventy_two_lefts_turn_once_around_to_the_start_view) {
  make_picture(64, 32, smooth);
  make_view(40, 30);
  focal_length = 30.0f;
  for (int mode : {1, 2}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    render_mode = mode;
    yaw = 0.0f;
    render_view();
    const std::vector<std::uint32_t> start_view = buffer;

    for (int i = 0; i < 72; ++i) handle(0x4F);
    EXPECT_EQ(yaw, 360.0f);
    render_view();

    // sin(360 degrees) is not exactly 0 in floating point: the ray moves by about 1e-7, which
    // can carry a channel across a byte boundary but never by more than one step.
    int largest = 0;
    const auto* a = reinterpret_cast<const std::uint8_t*>(start_view.data());
    const auto* b = reinterpret_cast<const std::uint8_t*>(buffer.data());
    for (std::size_t i = 0; i < buffer.size() * 4; ++i)
      largest = std::max(largest, std::abs(a[i] - b[i]));
    EXPECT_LE(largest, 1);
  }
}

}  // namespace
