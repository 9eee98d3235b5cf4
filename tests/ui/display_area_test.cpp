// The display area in the program's window, on Qt's offscreen platform: sizes, what it shows
// one to one and stretched, its draw flags, its raw keys, and the input call with Wait.
#include "ui/display_area_class.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "view/display_buffer.h"
#include "tests/support/mui_test_support.h"
#include "tests/support/program_window.h"
#include "tests/support/scratch_settings.h"

namespace {

constexpr int view_width = 200;
constexpr int view_height = 120;

// An input message as the display area got it.
struct seen_input {
  std::uint32_t message_class;
  std::uint16_t code;
  std::int32_t x, y;
  bool operator==(const seen_input&) const = default;
};

std::ostream& operator<<(std::ostream& out, const seen_input& s) {
  return out << "class " << s.message_class << " code " << s.code << " at " << s.x << "," << s.y;
}

// What the recording subclass of the display area saw.
std::vector<std::uint16_t> keys_seen;
std::vector<seen_input> mouse_seen;  // the buttons, the moves and the wheel's raw keys
int draws_seen = 0;

IPTR recording_dispatcher(IClass* cl, Object* obj, Msg msg) {
  if (msg->MethodID == MUIM_HandleInput) {
    const IntuiMessage* input = reinterpret_cast<MUIP_HandleInput*>(msg)->imsg;
    if (input != nullptr && input->Class == IDCMP_RAWKEY &&
        (input->Code & ~IECODE_UP_PREFIX) < NM_WHEEL_UP)
      keys_seen.push_back(input->Code);
    else if (input != nullptr && input->Class != IDCMP_NEWSIZE)
      mouse_seen.push_back({input->Class, input->Code, input->MouseX, input->MouseY});
  }
  if (msg->MethodID == MUIM_Draw) ++draws_seen;
  return DoSuperMethodA(cl, obj, msg);
}

// Pixel (x, y) of the view: red x, green y, blue x + y, each modulo 256.
QRgb coded(int x, int y) {
  return qRgb(x & 0xFF, y & 0xFF, (x + y) & 0xFF);
}

void fill_buffer(std::uint32_t (*pixel)(int x, int y)) {
  for (int y = 0; y < view_height; ++y)
    for (int x = 0; x < view_width; ++x) display_buffer[y * view_width + x] = pixel(x, y);
}

// Bytes in memory order red, green, blue, 0.
std::uint32_t bytes(int red, int green, int blue) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                             static_cast<std::uint8_t>(blue), 0};
  std::uint32_t value;
  std::memcpy(&value, b, sizeof value);
  return value;
}

// The window of the program: a text line above the display area, built by the main routine's own
// function, with a recording subclass of the display area class as the display area's class.
class display_area_window : public ::testing::Test {
 protected:
  Library* mui = nullptr;
  MUI_CustomClass* real_class = nullptr;
  MUI_CustomClass* recording = nullptr;
  Object* text = nullptr;
  Object* area = nullptr;
  Object* group = nullptr;
  Object* window = nullptr;
  Object* application = nullptr;

  void SetUp() override {
    // The window has an identifier: its place and size must not come from another test.
    scratch_settings::forget_kept_windows();
    mui = OpenLibrary("muimaster.library", 0);
    ASSERT_NE(mui, nullptr);
    display_width = view_width;
    display_height = view_height;
    display_buffer =
        static_cast<std::uint32_t*>(AllocVec(view_width * view_height * 4, MEMF_CLEAR));
    fill_buffer([](int x, int y) { return bytes(x, y, x + y); });
    real_class = MUI_CreateCustomClass(nullptr, "Area.mui", nullptr, display_area_data_size,
                                       display_area_dispatcher);
    ASSERT_NE(real_class, nullptr);
    recording = MUI_CreateCustomClass(nullptr, nullptr, real_class, display_area_data_size,
                                      recording_dispatcher);
    ASSERT_NE(recording, nullptr);
    display_area_class = recording;
    keys_seen.clear();
    mouse_seen.clear();
    draws_seen = 0;

    ASSERT_TRUE(build_program_window());
    text = text_object;
    area = display_area_object;
    group = group_object;
    window = window_object;
    application = application_object;
    SetSignal(0, ~0u);
  }

  void TearDown() override {
    dispose_program_window();
    display_area_class = nullptr;
    EXPECT_TRUE(MUI_DeleteCustomClass(recording));
    EXPECT_TRUE(MUI_DeleteCustomClass(real_class));
    FreeVec(display_buffer);
    display_buffer = nullptr;
    display_width = display_height = -1;
    CloseLibrary(mui);
  }

  QWidget* window_widget() { return program_window_widget(); }

  void open() { ASSERT_TRUE(open_program_window()); }

  void resize_window(QSize size) {
    window_widget()->resize(size);
    QCoreApplication::processEvents();
  }

  IPTR new_input(std::uint32_t* mask) {
    return DoMethod(application, MUIM_Application_NewInput, mask);
  }

  void send_key(QEvent::Type type, int key, bool repeat = false) {
    QKeyEvent event(type, key, Qt::NoModifier, QString(), repeat);
    QCoreApplication::sendEvent(window_widget(), &event);
  }
};

TEST_F(display_area_window, holds_the_text_line_above_the_view_and_shrinks_to_a_view_of_a_row) {
  open();
  // The picture file's own name, then the program's.
  EXPECT_EQ(window_widget()->windowTitle(), QString::fromUtf8("probe.hdr \u2014 Glowpeek"));
  QWidget* text_widget = mui_widget_of(text);
  QWidget* area_widget = mui_widget_of(area);
  EXPECT_EQ(text_widget->parentWidget(), mui_widget_of(group));
  EXPECT_EQ(area_widget->parentWidget(), mui_widget_of(group));
  EXPECT_EQ(mui_widget_of(group)->parentWidget(), window_widget());
  EXPECT_LT(text_widget->geometry().bottom(), area_widget->geometry().top());
  EXPECT_GT(text_widget->height(), 0);

  // At the default size the inner rectangle is the view exactly.
  const QSize default_size = window_widget()->size();
  EXPECT_EQ(inner_rectangle().size(), QSize(view_width, view_height));
  // Smaller, the text line keeps its room and the view keeps one row.
  resize_window(QSize(10, 10));
  EXPECT_EQ(window_widget()->size(), window_widget()->minimumSize());
  EXPECT_LT(window_widget()->height(), default_size.height());
  EXPECT_EQ(inner_rectangle().height(), 1);
  EXPECT_EQ(inner_rectangle().width(), text_widget->width() - 4);
}

TEST_F(display_area_window, shows_the_buffer_pixel_for_pixel_at_the_default_size) {
  open();
  const QImage shot = window_widget()->grab().toImage();
  const QRect inner = inner_rectangle();
  ASSERT_EQ(inner.size(), QSize(view_width, view_height));
  for (int y = 0; y < view_height; ++y)
    for (int x = 0; x < view_width; ++x)
      ASSERT_EQ(shot.pixel(inner.x() + x, inner.y() + y) & 0xFFFFFFu, coded(x, y) & 0xFFFFFFu)
          << x << "," << y;
}

// Where a stretched axis of n pixels doubled to 2n meets the view: the two nearest view pixel
// centres and the weight of the second, held at the outer centres (the blit's linear filter).
struct doubled_tap {
  int first;
  int second;
  double part;
};

doubled_tap doubled(int x, int n) {
  const double at = std::clamp(x / 2.0 - 0.25, 0.0, n - 1.0);
  const int first = static_cast<int>(std::floor(at));
  return {first, std::min(first + 1, n - 1), at - first};
}

// Pixel (x, y) of a view of high contrast: red a checkerboard of 0 and 255, green x, blue a
// steep ramp down that wraps.
QRgb contrasted(int x, int y) {
  return qRgb((x + y) % 2 * 255, x & 0xFF, y * 53 & 0xFF);
}

// Whether each channel of window pixel got is the view pixels of the taps, weighted.
::testing::AssertionResult blends(QRgb got, doubled_tap across, doubled_tap down) {
  // The scaler's fixed-point weights and truncation come to a few levels off the exact blend;
  // a repeated pixel is off by a quarter of the step to its neighbour, 64 on the checkerboard.
  constexpr double tolerance = 3.0;
  const QRgb corners[4] = {
      contrasted(across.first, down.first), contrasted(across.second, down.first),
      contrasted(across.first, down.second), contrasted(across.second, down.second)};
  const double weights[4] = {(1 - across.part) * (1 - down.part), across.part * (1 - down.part),
                             (1 - across.part) * down.part, across.part * down.part};
  for (int shift : {16, 8, 0}) {
    double expected = 0;
    for (int i = 0; i < 4; ++i) expected += weights[i] * (corners[i] >> shift & 0xFF);
    const double value = got >> shift & 0xFF;
    if (std::abs(value - expected) > tolerance)
      return ::testing::AssertionFailure()
             << "channel at bit " << shift << " is " << value << ", not " << expected;
  }
  return ::testing::AssertionSuccess();
}

// The stretched view is filtered between the view's pixels, not made of repeated ones.
TEST_F(display_area_window, stretches_the_view_over_a_larger_window_without_rendering) {
  fill_buffer([](int x, int y) {
    const QRgb c = contrasted(x, y);
    return bytes(qRed(c), qGreen(c), qBlue(c));
  });
  open();
  const QSize default_size = window_widget()->size();
  const int draws_before = draws_seen;
  resize_window(default_size + QSize(view_width, view_height));
  const QRect inner = inner_rectangle();
  ASSERT_EQ(inner.size(), QSize(2 * view_width, 2 * view_height));
  const QImage shot = window_widget()->grab().toImage();
  EXPECT_GT(draws_seen, draws_before);
  for (int y = 0; y < inner.height(); ++y)
    for (int x = 0; x < inner.width(); ++x)
      ASSERT_TRUE(blends(shot.pixel(inner.x() + x, inner.y() + y), doubled(x, view_width),
                         doubled(y, view_height)))
          << x << "," << y;

  // Only wider: the rows keep their height and their pixels.
  resize_window(default_size + QSize(view_width, 0));
  ASSERT_EQ(inner_rectangle().size(), QSize(2 * view_width, view_height));
  const QImage wide = window_widget()->grab().toImage();
  const QRect wide_inner = inner_rectangle();
  for (int y = 0; y < view_height; ++y)
    for (int x = 0; x < 2 * view_width; ++x)
      ASSERT_TRUE(blends(wide.pixel(wide_inner.x() + x, wide_inner.y() + y), doubled(x, view_width),
                         {y, y, 0.0}))
          << x << "," << y;
}

struct draw_case {
  const char* name;
  IPTR flags;
  int blits;
};

void PrintTo(const draw_case& c, std::ostream* out) {
  *out << c.name;
}

class display_area_draw : public display_area_window,
                          public ::testing::WithParamInterface<draw_case> {};

// Drawn with additive composition, every blit adds the buffer's value once more, so the inside
// of the view counts the blits.
TEST_P(display_area_draw, blits_once_for_each_flag) {
  const draw_case& c = GetParam();
  open();
  fill_buffer([](int, int) { return bytes(0x30, 0x20, 0x10); });
  QWidget* widget = mui_widget_of(area);
  QImage image(widget->size(), QImage::Format_RGB32);
  image.fill(Qt::black);
  {
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    RastPort* port = muiAreaData(area)->mad_RenderInfo->mri_RastPort;
    port->painter = &painter;
    DoMethod(area, MUIM_Draw, c.flags);
    port->painter = nullptr;
  }
  const QRect inner = inner_rectangle().translated(-widget->mapTo(window_widget(), QPoint(0, 0)));
  const QRgb expected = qRgb(0x30 * c.blits, 0x20 * c.blits, 0x10 * c.blits);
  for (QPoint p : {inner.topLeft(), inner.center(), inner.bottomRight()})
    EXPECT_EQ(image.pixel(p) & 0xFFFFFFu, expected & 0xFFFFFFu) << p.x() << "," << p.y();
}

INSTANTIATE_TEST_SUITE_P(flags, display_area_draw,
                         ::testing::Values(draw_case{"none", 0, 0},
                                           draw_case{"object", MADF_DRAWOBJECT, 1},
                                           draw_case{"update", MADF_DRAWUPDATE, 1},
                                           draw_case{"both", MADF_DRAWOBJECT | MADF_DRAWUPDATE, 2}),
                         [](const ::testing::TestParamInfo<draw_case>& row) {
                           return std::string(row.param.name);
                         });

// A paint whose painter cannot begin (as when Qt cannot allocate the window's backing store; here
// a paint event sent outside of Qt's painting, where a painter on a widget does not begin either)
// asks the objects for no drawing, says so once on standard error, and is tried again later.
TEST_F(display_area_window, a_paint_without_pixels_draws_nothing_says_so_once_and_comes_again) {
  open();
  draws_seen = 0;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 2; ++i) {
    QPaintEvent paint(mui_widget_of(area)->rect());
    QCoreApplication::sendEvent(mui_widget_of(area), &paint);
  }
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(draws_seen, 0);
  const std::string line = ": cannot get memory for the window's pixels; trying again\n";
  const std::size_t first = told.find(line);
  EXPECT_NE(first, std::string::npos) << told;
  EXPECT_EQ(told.find(line, first + 1), std::string::npos) << "told more than once: " << told;
  EXPECT_TRUE(QTest::qWaitFor([] { return draws_seen > 0; }, 5000)) << "not painted again";
}

TEST_F(display_area_window, mui_redraw_draws_before_it_returns) {
  open();
  const int before = draws_seen;
  MUI_Redraw(area, MADF_DRAWOBJECT);
  EXPECT_EQ(draws_seen, before + 1);
}

TEST_F(display_area_window, raw_keys_reach_the_area_only_between_setup_and_cleanup) {
  std::uint32_t mask = 1;
  // Before the window opens the area is not set up.
  send_key(QEvent::KeyPress, Qt::Key_Left);
  new_input(&mask);
  EXPECT_TRUE(keys_seen.empty());

  open();
  send_key(QEvent::KeyPress, Qt::Key_Left);
  send_key(QEvent::KeyRelease, Qt::Key_Left);
  // A held key: the repeats come as presses, their releases are dropped.
  send_key(QEvent::KeyRelease, Qt::Key_C, true);
  send_key(QEvent::KeyPress, Qt::Key_C, true);
  send_key(QEvent::KeyRelease, Qt::Key_C);
  // The keys wait on the window's port until the input call.
  EXPECT_TRUE(keys_seen.empty());
  new_input(&mask);
  EXPECT_EQ(keys_seen, (std::vector<std::uint16_t>{0x4F, 0xCF, 0x33, 0xB3}));
  EXPECT_EQ(mask, 0u) << "after dispatching, the loop must come back at once";

  SetAttrs(window, {{MUIA_Window_Open, FALSE}});
  keys_seen.clear();
  send_key(QEvent::KeyPress, Qt::Key_Space);
  new_input(&mask);
  EXPECT_TRUE(keys_seen.empty());
}

// A mouse event on a widget of the window at local, in Qt's pixels: a press or a release of
// button, or a move with button held.
void send_mouse(QWidget* window, QWidget* target, QEvent::Type type, QPoint local,
                Qt::MouseButton button) {
  const QPointF scene = target->mapTo(window, local);
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
  if (type == QEvent::MouseMove) button = Qt::NoButton;
  QMouseEvent event(type, local, scene, target->mapToGlobal(local), button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &event);
}

void send_wheel(QWidget* window, QPoint at, int angle, bool inverted = false) {
  QWheelEvent event(at, window->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, inverted);
  QCoreApplication::sendEvent(window, &event);
}

TEST_F(display_area_window, the_mouse_reaches_the_area_in_its_own_pixels_and_the_wheel_in_notches) {
  std::uint32_t mask = 0;
  QWidget* target = mui_widget_of(area);
  // Before the window opens the area is not set up.
  send_mouse(window_widget(), target, QEvent::MouseButtonPress, QPoint(5, 7), Qt::LeftButton);
  new_input(&mask);
  EXPECT_TRUE(mouse_seen.empty());

  open();
  send_mouse(window_widget(), target, QEvent::MouseButtonPress, QPoint(5, 7), Qt::LeftButton);
  send_mouse(window_widget(), target, QEvent::MouseMove, QPoint(20, 9), Qt::LeftButton);
  send_mouse(window_widget(), target, QEvent::MouseButtonRelease, QPoint(21, 9), Qt::LeftButton);
  // A double click: its second press comes as one.
  send_mouse(window_widget(), target, QEvent::MouseButtonDblClick, QPoint(3, 4), Qt::LeftButton);
  send_mouse(window_widget(), target, QEvent::MouseButtonPress, QPoint(6, 6), Qt::RightButton);
  send_mouse(window_widget(), target, QEvent::MouseButtonRelease, QPoint(6, 6), Qt::MiddleButton);
  // On the text line above the area: the area hears of it, above its own top.
  QWidget* text_widget = mui_widget_of(text);
  const QPoint on_text =
      target->mapFrom(window_widget(), text_widget->mapTo(window_widget(), QPoint(8, 0)));
  ASSERT_LT(on_text.y(), 0);
  send_mouse(window_widget(), text_widget, QEvent::MouseButtonPress, QPoint(8, 0), Qt::LeftButton);
  // Half notches add up; a turn of two notches is two; an inverted setting does not turn the
  // wheel the other way.
  const QPoint on_view = target->mapTo(window_widget(), QPoint(10, 10));
  send_wheel(window_widget(), on_view, 60);
  send_wheel(window_widget(), on_view, 60);
  send_wheel(window_widget(), on_view, -240);
  send_wheel(window_widget(), on_view, 119);
  send_wheel(window_widget(), on_view, -119);
  send_wheel(window_widget(), on_view, -120, true);
  EXPECT_TRUE(mouse_seen.empty()) << "the mouse waits on the window's port";
  new_input(&mask);
  EXPECT_EQ(mouse_seen,
            (std::vector<seen_input>{{IDCMP_MOUSEBUTTONS, SELECTDOWN, 5, 7},
                                     {IDCMP_MOUSEMOVE, IECODE_NOBUTTON, 20, 9},
                                     {IDCMP_MOUSEBUTTONS, SELECTUP, 21, 9},
                                     {IDCMP_MOUSEBUTTONS, SELECTDOWN, 3, 4},
                                     {IDCMP_MOUSEBUTTONS, MENUDOWN, 6, 6},
                                     {IDCMP_MOUSEBUTTONS, MIDDLEUP, 6, 6},
                                     {IDCMP_MOUSEBUTTONS, SELECTDOWN, on_text.x(), on_text.y()},
                                     {IDCMP_RAWKEY, NM_WHEEL_UP, 10, 10},
                                     {IDCMP_RAWKEY, NM_WHEEL_DOWN, 10, 10},
                                     {IDCMP_RAWKEY, NM_WHEEL_DOWN, 10, 10},
                                     {IDCMP_RAWKEY, NM_WHEEL_UP, 10, 10}}));
  EXPECT_TRUE(keys_seen.empty());

  SetAttrs(window, {{MUIA_Window_Open, FALSE}});
  mouse_seen.clear();
  send_mouse(window_widget(), target, QEvent::MouseButtonPress, QPoint(5, 7), Qt::LeftButton);
  send_wheel(window_widget(), on_view, 120);
  new_input(&mask);
  EXPECT_TRUE(mouse_seen.empty());
}

TEST_F(display_area_window, the_close_gadget_makes_the_input_call_return_quit) {
  open();
  std::uint32_t mask = 0;
  EXPECT_EQ(new_input(&mask), 0u);
  QCloseEvent close;
  QCoreApplication::sendEvent(window_widget(), &close);
  EXPECT_EQ(new_input(&mask), MUIV_Application_ReturnID_Quit);
  // Only the application decides; the window is still there.
  EXPECT_TRUE(window_widget()->isVisible());
  EXPECT_NE(new_input(&mask), MUIV_Application_ReturnID_Quit);
}

TEST_F(display_area_window, with_nothing_to_do_the_input_call_asks_for_a_wait_which_ctrl_c_ends) {
  open();
  // The window's own opening, activation and sizing come first as input.
  std::uint32_t mask = 0;
  for (int i = 0; i < 10 && mask == 0; ++i) new_input(&mask);
  ASSERT_NE(mask, 0u);
  EXPECT_EQ(mask & (SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_F), 0u);
  std::raise(SIGINT);
  EXPECT_EQ(Wait(mask | SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_F), SIGBREAKF_CTRL_C);

  // A key wakes the same wait with the window's signal.
  send_key(QEvent::KeyPress, Qt::Key_Space);
  EXPECT_EQ(Wait(mask | SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_F), mask);
  new_input(&mask);
  EXPECT_EQ(keys_seen, std::vector<std::uint16_t>{0x40});
}

}  // namespace
