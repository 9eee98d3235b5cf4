// The key table against the view state: each key's effect, the keys that must do nothing, the
// superclass getting every message, and the key sequences whose rounding is fixed; and the
// mouse's table beside it: drags and wheel notches as the matching keys.
#include "ui/handle_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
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
// The key table's cases start in mode 2 instead, so that Space enters mode 0.
constexpr view_values key_start{start.yaw, start.pitch, start.focal_length, 2, 0, 0};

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
  yaw = key_start.yaw;
  pitch = key_start.pitch;
  render_mode = key_start.render_mode;
  const std::vector<std::uint32_t> before = buffer;
  ASSERT_EQ(std::count(before.begin(), before.end(), 0u), 0);

  EXPECT_EQ(handle(c.code, c.message_class), key_window_support::super_result);

  EXPECT_EQ(current_view(), c.after);
  EXPECT_EQ(key_window_support::codes_at_super, std::vector<int>{c.code});
  // Space into mode 0 clears the buffer; no other case touches it.
  if (c.after.render_mode == 0) {
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0u),
              static_cast<std::ptrdiff_t>(buffer.size()));
  } else {
    EXPECT_EQ(buffer, before);
  }
}

// 400 / 1.2 rounded to float.
constexpr float wider = 333.33334f;

INSTANTIATE_TEST_SUITE_P(
    codes, key_table,
    ::testing::Values(
        key_case{"left", IDCMP_RAWKEY, 0x4F, {15.0f, -20.0f, 400.0f, 2, 0, 1}},
        key_case{"right", IDCMP_RAWKEY, 0x4E, {5.0f, -20.0f, 400.0f, 2, 0, 1}},
        key_case{"up", IDCMP_RAWKEY, 0x4C, {10.0f, -25.0f, 400.0f, 2, 0, 1}},
        key_case{"down", IDCMP_RAWKEY, 0x4D, {10.0f, -15.0f, 400.0f, 2, 0, 1}},
        key_case{"z_wider", IDCMP_RAWKEY, 0x31, {10.0f, -20.0f, wider, 2, 0, 1}},
        key_case{"x_narrower", IDCMP_RAWKEY, 0x32, {10.0f, -20.0f, 480.0f, 2, 0, 1}},
        key_case{"c_brighter", IDCMP_RAWKEY, 0x33, {10.0f, -20.0f, 400.0f, 2, 1, 1}},
        key_case{"v_darker", IDCMP_RAWKEY, 0x34, {10.0f, -20.0f, 400.0f, 2, 2, 1}},
        key_case{"space_next_mode", IDCMP_RAWKEY, 0x40, {10.0f, -20.0f, 400.0f, 0, 0, 1}},
        // Releases are the codes plus 0x80 and match no row.
        key_case{"left_released", IDCMP_RAWKEY, 0xCF, key_start},
        key_case{"c_released", IDCMP_RAWKEY, 0xB3, key_start},
        key_case{"space_released", IDCMP_RAWKEY, 0xC0, key_start},
        key_case{"s_released", IDCMP_RAWKEY, 0xA1, key_start},
        // Keys outside the table, and the qualifier keys' own codes (left Shift, Control).
        key_case{"a_key", IDCMP_RAWKEY, 0x20, key_start},
        key_case{"escape", IDCMP_RAWKEY, 0x45, key_start},
        key_case{"left_shift", IDCMP_RAWKEY, 0x60, key_start},
        key_case{"control", IDCMP_RAWKEY, 0x63, key_start},
        // Another class of message with the code of a key in the table.
        key_case{"not_a_raw_key", IDCMP_CLOSEWINDOW, 0x4F, key_start},
        key_case{"space_not_a_raw_key", IDCMP_CLOSEWINDOW, 0x40, key_start}),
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

// ---------------------------------------------------------------------------------------------
// The mouse.

// A mouse message: its class and code, and the pointer's place in the area's port.
struct pointer_message {
  std::uint32_t message_class;
  std::uint16_t code;
  std::int32_t x, y;
};

pointer_message press(std::int32_t x, std::int32_t y) {
  return {IDCMP_MOUSEBUTTONS, SELECTDOWN, x, y};
}
pointer_message move(std::int32_t x, std::int32_t y) {
  return {IDCMP_MOUSEMOVE, IECODE_NOBUTTON, x, y};
}
pointer_message release(std::int32_t x, std::int32_t y) {
  return {IDCMP_MOUSEBUTTONS, SELECTUP, x, y};
}

struct pointer_case {
  const char* name;
  std::vector<pointer_message> messages;
  view_values after;
};

void PrintTo(const pointer_case& c, std::ostream* out) {
  *out << c.name;
}

class pointer_table : public key_window, public ::testing::WithParamInterface<pointer_case> {};

// The view of 8 x 6 pixels sits in a frame of 2: (2, 2) to (9, 7) are on it.
TEST_P(pointer_table, changes_the_view_state_as_the_keys_do_and_passes_the_message_on) {
  const pointer_case& c = GetParam();
  open();
  const MUI_AreaData& data = *muiAreaData(area);
  ASSERT_EQ(data.mad_Box.Width - data.mad_subwidth, 8);
  ASSERT_EQ(data.mad_addleft, 2);
  yaw = start.yaw;
  pitch = start.pitch;
  redraw_needed = 0;
  key_window_support::codes_at_super.clear();
  std::vector<int> codes;
  for (const pointer_message& m : c.messages) {
    EXPECT_EQ(handle_pointer(m.message_class, m.code, m.x, m.y), key_window_support::super_result);
    codes.push_back(m.code);
  }
  EXPECT_EQ(current_view(), c.after);
  EXPECT_EQ(key_window_support::codes_at_super, codes);
}

INSTANTIATE_TEST_SUITE_P(
    messages, pointer_table,
    ::testing::Values(
        // What the grab does to the view is the grab's own test below; here, what starts none.
        pointer_case{
            "after_the_release_moves_do_nothing", {press(2, 2), release(2, 2), move(50, 2)}, start},
        pointer_case{"moves_without_a_press_do_nothing", {move(2, 2), move(40, 40)}, start},
        pointer_case{"a_press_on_the_frame_grabs_nothing", {press(1, 1), move(40, 1)}, start},
        pointer_case{"a_press_past_the_view_grabs_nothing", {press(10, 2), move(40, 2)}, start},
        pointer_case{"the_right_button_grabs_nothing",
                     {{IDCMP_MOUSEBUTTONS, MENUDOWN, 2, 2}, move(40, 2)},
                     start},
        // The wheel's notches: away from the user as X, towards as Z.
        pointer_case{"wheel_away_is_x",
                     {{IDCMP_RAWKEY, NM_WHEEL_UP, 3, 3}},
                     {10.0f, -20.0f, 480.0f, 1, 0, 1}},
        pointer_case{"wheel_towards_is_z",
                     {{IDCMP_RAWKEY, NM_WHEEL_DOWN, 3, 3}},
                     {10.0f, -20.0f, wider, 1, 0, 1}},
        pointer_case{"wheel_codes_released_do_nothing",
                     {{IDCMP_RAWKEY, NM_WHEEL_UP | IECODE_UP_PREFIX, 3, 3},
                      {IDCMP_RAWKEY, NM_WHEEL_DOWN | IECODE_UP_PREFIX, 3, 3}},
                     start},
        // The codes count only in their own class.
        pointer_case{"a_key_code_as_a_mouse_button_does_nothing",
                     {{IDCMP_MOUSEBUTTONS, 0x4F, 3, 3}, {IDCMP_MOUSEMOVE, 0x32, 3, 3}},
                     start},
        pointer_case{"the_wheel_codes_as_mouse_buttons_do_nothing",
                     {{IDCMP_MOUSEBUTTONS, NM_WHEEL_UP, 3, 3}},
                     start}),
    [](const ::testing::TestParamInfo<pointer_case>& row) { return std::string(row.param.name); });

TEST_F(key_handling, a_window_closed_during_a_drag_opens_again_without_the_grab) {
  open();
  handle_pointer(IDCMP_MOUSEBUTTONS, SELECTDOWN, 2, 2);
  SetAttrs(window, {{MUIA_Window_Open, FALSE}});
  open();
  // The release went nowhere; a drag with another button moves the pointer without a grab.
  handle_pointer(IDCMP_MOUSEMOVE, IECODE_NOBUTTON, 40, 2);
  EXPECT_EQ(current_view(), (view_values{0.0f, 0.0f, 400.0f, 1, 0, 0}));
}

// A drag: the view's size, the camera at the press, where the press is and where the pointer
// goes, in the area's port (the view starts 2 pixels in, inside the frame).
struct grab_case {
  const char* name;
  int width, height;
  float yaw, pitch, focal_length;
  std::int32_t mode;
  std::pair<int, int> pressed;
  std::vector<std::pair<int, int>> moves;
};

void PrintTo(const grab_case& c, std::ostream* out) {
  *out << c.name;
}

class grab : public key_window, public ::testing::WithParamInterface<grab_case> {};

// Where the camera of yaw and pitch (the program's matrix) shows world direction e on a view of
// width x height: the pixel through which its ray goes, found with the matrix's transpose (its
// inverse, a rotation).
std::pair<double, double> pixel_of(const std::array<double, 3>& e, int width, int height,
                                   float focal) {
  update_orientation();
  const matrix3& m = camera_matrix;
  double d[3];
  for (int j = 0; j < 3; ++j) d[j] = m.m[0][j] * e[0] + m.m[1][j] * e[1] + m.m[2][j] * e[2];
  EXPECT_GT(d[2], 0) << "the direction is behind the camera";
  return {d[0] / d[2] * focal + width * 0.5, d[1] / d[2] * focal + height * 0.5};
}

// The world direction that the program's camera (yaw and pitch now) sends through view pixel
// (x, y), as the render step builds its rays.
std::array<double, 3> direction_of(int x, int y, int width, int height, float focal) {
  update_orientation();
  const matrix3& m = camera_matrix;
  const double c[3] = {x - width * 0.5, y - height * 0.5, focal};
  const double length = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
  std::array<double, 3> e{};
  for (int i = 0; i < 3; ++i)
    e[i] = (m.m[i][0] * c[0] + m.m[i][1] * c[1] + m.m[i][2] * c[2]) / length;
  return e;
}

// After every move the direction that was under the pointer at the press is under it again,
// within a pixel, as the program's own camera maps it; after the release the view stays.
TEST_P(grab, keeps_the_grabbed_direction_under_the_pointer) {
  const grab_case& c = GetParam();
  make_view(c.width, c.height);
  open();
  yaw = c.yaw;
  pitch = c.pitch;
  focal_length = c.focal_length;
  render_mode = c.mode;
  const auto [px, py] = c.pressed;
  const std::array<double, 3> grabbed =
      direction_of(px - 2, py - 2, c.width, c.height, c.focal_length);
  handle_pointer(IDCMP_MOUSEBUTTONS, SELECTDOWN, px, py);
  EXPECT_EQ(yaw, c.yaw);
  EXPECT_EQ(pitch, c.pitch);
  std::pair<int, int> last = c.pressed;
  for (const auto& [x, y] : c.moves) {
    const float last_yaw = yaw, last_pitch = pitch;
    handle_pointer(IDCMP_MOUSEMOVE, IECODE_NOBUTTON, x, y);
    // Of the two turns that put the direction under the pointer, the one near the last: the
    // other, the camera half turned about and upside down, is a jump of 90 degrees or more,
    // which a move of a pixel never needs.
    if (std::abs(x - last.first) <= 1 && std::abs(y - last.second) <= 1) {
      EXPECT_LT(std::abs(yaw - last_yaw), 10.0f) << "after the move to " << x << "," << y;
      EXPECT_LT(std::abs(pitch - last_pitch), 10.0f) << "after the move to " << x << "," << y;
    }
    last = {x, y};
    const auto [gx, gy] = pixel_of(grabbed, c.width, c.height, c.focal_length);
    EXPECT_NEAR(gx, x - 2, 1.0) << "after the move to " << x << "," << y;
    EXPECT_NEAR(gy, y - 2, 1.0) << "after the move to " << x << "," << y;
  }
  EXPECT_EQ(redraw_needed, 1);
  const auto [last_x, last_y] = c.moves.back();
  handle_pointer(IDCMP_MOUSEBUTTONS, SELECTUP, last_x, last_y);
  const float held_yaw = yaw, held_pitch = pitch;
  handle_pointer(IDCMP_MOUSEMOVE, IECODE_NOBUTTON, last_x + 40, last_y + 30);
  EXPECT_EQ(yaw, held_yaw);
  EXPECT_EQ(pitch, held_pitch);
}

// Every move a pixel to the right, and back: each from the press, so no error adds up.
std::vector<std::pair<int, int>> pixel_steps(int from_x, int y, int count) {
  std::vector<std::pair<int, int>> moves;
  for (int i = 1; i <= count; ++i) moves.push_back({from_x + i, y});
  for (int i = count - 1; i >= 0; --i) moves.push_back({from_x + i, y});
  return moves;
}

INSTANTIATE_TEST_SUITE_P(
    drags, grab,
    ::testing::Values(
        grab_case{"right_from_the_middle", 64, 48, 0, 0, 400, 1, {34, 26}, {{50, 26}, {62, 26}}},
        grab_case{"corner_to_corner_wide_angle",
                  160,
                  120,
                  10,
                  -20,
                  60,
                  1,
                  {3, 3},
                  {{40, 50}, {100, 90}, {160, 120}}},
        grab_case{"out_past_the_view_and_back",
                  64,
                  48,
                  -30,
                  15,
                  50,
                  2,
                  {10, 40},
                  {{-30, 70}, {120, -20}, {20, 20}}},
        grab_case{"near_the_pole", 80, 60, 40, 80, 40, 1, {42, 10}, {{42, 50}, {70, 40}, {12, 55}}},
        grab_case{
            "upside_down_past_the_pole", 80, 60, 0, 150, 40, 2, {20, 32}, {{60, 10}, {41, 60}}},
        grab_case{
            "far_turned_yaw", 64, 48, 3600.5f, -1000.25f, 30, 1, {5, 5}, {{60, 44}, {33, 25}}},
        grab_case{
            "odd_sized_single_pixels", 65, 47, 7, 3, 400, 2, {20, 20}, pixel_steps(20, 20, 30)},
        grab_case{
            "upside_down_single_pixels", 80, 60, 0, 150, 40, 2, {20, 32}, pixel_steps(20, 32, 25)}),
    [](const ::testing::TestParamInfo<grab_case>& row) { return std::string(row.param.name); });

TEST_F(key_handling, a_drag_in_mode_0_does_nothing) {
  make_view(64, 48);
  open();
  render_mode = 0;
  yaw = 10;
  pitch = -20;
  redraw_needed = 0;
  handle_pointer(IDCMP_MOUSEBUTTONS, SELECTDOWN, 10, 10);
  handle_pointer(IDCMP_MOUSEMOVE, IECODE_NOBUTTON, 40, 30);
  handle_pointer(IDCMP_MOUSEBUTTONS, SELECTUP, 40, 30);
  EXPECT_EQ(current_view(), (view_values{10.0f, -20.0f, 400.0f, 0, 0, 0}));
}

}  // namespace

namespace {

// Keys that queued up behind a break: the input call drops them instead of handling them one
// after another, and asks its caller to come back at once, to see the break.
TEST_F(key_handling, keys_queued_when_a_break_arrives_are_dropped_and_the_caller_comes_back) {
  open();
  redraw_needed = 0;
  tap(Qt::Key_Left);
  tap(Qt::Key_Z);
  tap(Qt::Key_C);
  std::raise(SIGINT);
  std::uint32_t mask = ~0u;
  DoMethod(application, MUIM_Application_NewInput, &mask);
  EXPECT_EQ(mask, 0u);
  EXPECT_EQ(current_view(), (view_values{0.0f, 0.0f, 400.0f, 1, 0, 0}));
  EXPECT_EQ(SetSignal(0, SIGBREAKF_CTRL_C) & SIGBREAKF_CTRL_C, SIGBREAKF_CTRL_C);

  // Once the break is taken, the next key is handled, and the dropped ones do not come back.
  tap(Qt::Key_Left);
  new_input();
  EXPECT_EQ(current_view(), (view_values{5.0f, 0.0f, 400.0f, 1, 0, 1}));
}

}  // namespace
