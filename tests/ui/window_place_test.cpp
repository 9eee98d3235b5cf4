// Where the program's window opens on Qt's offscreen platform, and how large: a view too large
// for the screen shown whole in the largest window of its shape that fits, and the place and
// size that the window keeps between openings under its identifier and the application's base.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "view/display_buffer.h"
#include "platform/exec.h"
#include "platform/muimaster.h"
#include "platform/window_settings.h"
#include "tests/support/area_average.h"
#include "tests/support/mui_test_support.h"
#include "tests/support/program_window.h"
#include "tests/support/scratch_settings.h"
#include "ui/display_area_class.h"

namespace {

constexpr std::uint32_t main_id = MAKE_ID('M', 'A', 'I', 'N');

// Pixel (x, y) of the view in bytes red, green, blue, 0: red a checkerboard of 0 and 255, which
// a crop or a dropped pixel cannot pass off as shrunk; green and blue ramps.
std::uint32_t view_pixel(int x, int y) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>((x + y) % 2 * 255),
                             static_cast<std::uint8_t>(x / 5), static_cast<std::uint8_t>(y / 9), 0};
  std::uint32_t value;
  std::memcpy(&value, b, sizeof value);
  return value;
}

// The program's window, built by the main routine's own function (the text line above the display
// area, the window's identifier, the application's base), around a view of the given size.
class placed_window : public ::testing::Test {
 protected:
  Library* mui = nullptr;
  Object* area = nullptr;
  Object* window = nullptr;
  Object* application = nullptr;
  std::vector<std::uint32_t> buffer;

  void SetUp() override {
    scratch_settings::forget_kept_windows();
    mui = OpenLibrary("muimaster.library", 0);
    ASSERT_NE(mui, nullptr);
    display_area_class = MUI_CreateCustomClass(nullptr, "Area.mui", nullptr, display_area_data_size,
                                               display_area_dispatcher);
    ASSERT_NE(display_area_class, nullptr);
  }

  void TearDown() override {
    dispose();
    EXPECT_TRUE(MUI_DeleteCustomClass(display_area_class));
    display_area_class = nullptr;
    CloseLibrary(mui);
    scratch_settings::forget_kept_windows();
  }

  void build(int width, int height) {
    make_view(width, height);
    ASSERT_TRUE(build_program_window());
    area = display_area_object;
    window = window_object;
    application = application_object;
  }

  // A display buffer of width x height pixels of view_pixel.
  void make_view(int width, int height) {
    display_width = width;
    display_height = height;
    buffer.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        buffer[static_cast<std::size_t>(y) * width + x] = view_pixel(x, y);
    display_buffer = buffer.data();
  }

  void dispose() {
    dispose_program_window();
    application = window = area = nullptr;
    display_buffer = nullptr;
    display_width = display_height = -1;
  }

  QWidget* shown() { return program_window_widget(); }

  void open() { ASSERT_TRUE(open_program_window()); }

  void close() { SetAttrs(window, {{MUIA_Window_Open, FALSE}}); }

  static QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

struct too_large_case {
  const char* name;
  int width, height;
};

void PrintTo(const too_large_case& c, std::ostream* out) {
  *out << c.name;
}

class view_too_large : public placed_window,
                       public ::testing::WithParamInterface<too_large_case> {};

TEST_P(view_too_large, opens_the_largest_window_of_its_shape_that_fits_and_shows_the_view_shrunk) {
  const too_large_case& c = GetParam();
  build(c.width, c.height);
  open();
  const QSize size = shown()->size();
  const QRect inner = inner_rectangle();
  const QRect room = available();
  ASSERT_TRUE(c.width > room.width() || c.height > room.height()) << "the case must not fit";

  // One side of the framed window fills the screen; the view's rectangle keeps the view's
  // shape, rounded to the nearest pixel.
  const QSize framed = shown()->frameGeometry().size();
  EXPECT_LE(framed.width(), room.width());
  EXPECT_LE(framed.height(), room.height());
  const bool wide = framed.width() == room.width();
  EXPECT_NE(wide, framed.height() == room.height());
  if (wide)
    EXPECT_EQ(inner.height(), (2L * inner.width() * c.height + c.width) / (2L * c.width));
  else
    EXPECT_EQ(inner.width(), (2L * inner.height() * c.width + c.height) / (2L * c.height));
  // Until the input call gives the view the new size, the view itself keeps its size.
  EXPECT_EQ(display_width, c.width);
  EXPECT_EQ(display_height, c.height);

  // The whole view, shrunk: every pixel the average of the view pixels it covers.
  const QImage shot = shown()->grab().toImage();
  std::vector<std::uint32_t> view;
  for (const std::uint32_t pixel : buffer) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&pixel);
    view.push_back(std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
  }
  const std::vector<double> expected =
      area_average(view, c.width, c.height, inner.width(), inner.height());
  // Qt's scaler keeps its weights in fixed point and truncates: a few levels off the exact
  // average, where a crop or a dropped pixel is off by about half the range.
  constexpr double tolerance = 3.0;
  for (int y = 0; y < inner.height(); ++y)
    for (int x = 0; x < inner.width(); ++x) {
      const QRgb got = shot.pixel(inner.x() + x, inner.y() + y);
      const int channels[3] = {qRed(got), qGreen(got), qBlue(got)};
      for (int k = 0; k < 3; ++k)
        ASSERT_NEAR(channels[k],
                    expected[(static_cast<std::size_t>(y) * inner.width() + x) * 3 + k], tolerance)
            << "channel " << k << " at " << x << "," << y;
    }

  // The fitted size is no minimum: the window shrinks further.
  shown()->resize(size / 2);
  QCoreApplication::processEvents();
  EXPECT_EQ(shown()->size(), (size / 2).expandedTo(shown()->minimumSize()));
  EXPECT_LT(shown()->height(), size.height());
}

INSTANTIATE_TEST_SUITE_P(views, view_too_large,
                         ::testing::Values(too_large_case{"wide", 1024, 512},
                                           too_large_case{"tall", 300, 2000},
                                           too_large_case{"both_ways", 1500, 1300}),
                         [](const ::testing::TestParamInfo<too_large_case>& row) {
                           return std::string(row.param.name);
                         });

TEST_F(placed_window, a_view_that_fits_opens_at_its_own_size) {
  build(200, 120);
  open();
  EXPECT_EQ(inner_rectangle().size(), QSize(200, 120));
}

TEST_F(placed_window, keeps_its_place_and_size_for_the_next_opening_and_the_next_run) {
  build(200, 120);
  open();
  const QSize default_size = shown()->size();
  const QPoint place(37, 21);
  const QSize size = default_size + QSize(50, 30);
  shown()->move(place);
  shown()->resize(size);
  QCoreApplication::processEvents();
  close();
  EXPECT_TRUE(QFile::exists(window_settings_file("Glowpeek")));
  EXPECT_EQ(kept_window_of("Glowpeek", main_id), (kept_window{place, size}));
  shown()->move(0, 0);
  open();
  EXPECT_EQ(shown()->pos(), place);
  EXPECT_EQ(shown()->size(), size);

  // Disposing of the application keeps the place too; a new tree opens there.
  shown()->move(place + QPoint(11, 12));
  QCoreApplication::processEvents();
  dispose();
  build(200, 120);
  open();
  EXPECT_EQ(shown()->pos(), place + QPoint(11, 12));
  EXPECT_EQ(shown()->size(), size);
}

TEST_F(placed_window, a_kept_size_below_the_minimum_opens_at_the_minimum) {
  ASSERT_TRUE(keep_window("Glowpeek", main_id, {{10, 10}, {5, 5}}));
  build(200, 120);
  open();
  EXPECT_EQ(shown()->size(), shown()->minimumSize());
  EXPECT_EQ(inner_rectangle().height(), 1);
  EXPECT_EQ(shown()->pos(), QPoint(10, 10));
}

TEST_F(placed_window, a_kept_size_beyond_the_screen_opens_at_the_screens_size) {
  ASSERT_TRUE(keep_window("Glowpeek", main_id, {{0, 0}, {5000, 4000}}));
  build(200, 120);
  open();
  EXPECT_EQ(shown()->frameGeometry().size(), available().size());
}

TEST_F(placed_window, a_kept_place_off_every_screen_is_not_kept_to_one_partly_on_is) {
  build(200, 120);
  open();
  const QPoint default_place = shown()->pos();
  const QSize size = shown()->size();
  dispose();
  scratch_settings::forget_kept_windows();

  const QRect room = available();
  for (const QPoint off : {room.topRight() + QPoint(1, 0), room.bottomLeft() + QPoint(0, 1),
                           QPoint(room.left() - size.width(), room.top())}) {
    SCOPED_TRACE(testing::Message() << "kept at " << off.x() << "," << off.y());
    ASSERT_TRUE(keep_window("Glowpeek", main_id, {off, size}));
    build(200, 120);
    open();
    EXPECT_EQ(shown()->pos(), default_place);
    dispose();
  }
  const QPoint partly = room.topRight() - QPoint(10, 10);
  ASSERT_TRUE(keep_window("Glowpeek", main_id, {partly, size}));
  build(200, 120);
  open();
  EXPECT_EQ(shown()->pos(), partly);
}

TEST_F(placed_window, a_window_without_an_identifier_keeps_nothing) {
  // Not the program's window: one without an identifier, in an application of the same base.
  make_view(200, 120);
  Object* area_only = MUI_NewObject(
      "Group.mui", {{MUIA_Group_Child, NewObject(display_area_class->mcc_Class, nullptr,
                                                 {{MUIA_Frame, MUIV_Frame_Text}})}});
  Object* unnamed = MUI_NewObject(
      "Window.mui", {{MUIA_Window_Title, "Vorudoviru"}, {MUIA_Window_RootObject, area_only}});
  Object* unnamed_application = MUI_NewObject(
      "Application.mui", {{MUIA_Application_Base, "Glowpeek"}, {MUIA_Application_Window, unnamed}});
  ASSERT_NE(unnamed_application, nullptr);
  SetAttrs(unnamed, {{MUIA_Window_Open, TRUE}});
  ASSERT_TRUE(QTest::qWaitForWindowExposed(mui_widget_of(unnamed)));
  mui_widget_of(unnamed)->move(30, 40);
  SetAttrs(unnamed, {{MUIA_Window_Open, FALSE}});
  MUI_DisposeObject(unnamed_application);
  EXPECT_FALSE(QFile::exists(window_settings_file("Glowpeek")));
}

std::string settings_path() {
  return window_settings_file("Glowpeek").toStdString();
}

void write_settings(const std::string& text) {
  std::ofstream(settings_path(), std::ios::binary) << text;
}

TEST_F(placed_window, a_kept_place_at_the_ends_of_the_range_is_on_no_screen_and_not_kept_to) {
  build(200, 120);
  open();
  const QPoint default_place = shown()->pos();
  dispose();
  for (const char* group : {"left=2147483647\ntop=2147483647\nwidth=300\nheight=200\n",
                            "left=-2147483648\ntop=-2147483648\nwidth=300\nheight=200\n",
                            "left=2147483647\ntop=0\nwidth=2147483647\nheight=2147483647\n",
                            "left=99999999999\ntop=-99999999999\nwidth=1\nheight=1\n"}) {
    SCOPED_TRACE(group);
    write_settings(std::string("[window_4D41494E]\n") + group);
    build(200, 120);
    open();
    EXPECT_EQ(shown()->pos(), default_place);
    EXPECT_LE(shown()->frameGeometry().width(), available().width());
    EXPECT_LE(shown()->frameGeometry().height(), available().height());
    dispose();
  }
}

// What is at the settings path before a window opens and closes where it opened.
struct untouched_case {
  const char* name;
  std::string text;  // empty: no file
};

void PrintTo(const untouched_case& c, std::ostream* out) {
  *out << c.name;
}

class settings_untouched : public placed_window,
                           public ::testing::WithParamInterface<untouched_case> {};

TEST_P(settings_untouched, by_a_window_that_closes_where_and_as_large_as_it_opened) {
  const untouched_case& c = GetParam();
  const std::string path = settings_path();
  struct stat before = {};
  if (!c.text.empty()) {
    write_settings(c.text);
    // Long ago, so that a rewrite cannot keep the time.
    const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), long_ago, 0), 0);
    ASSERT_EQ(stat(path.c_str(), &before), 0);
  }
  build(200, 120);
  open();
  close();
  open();
  dispose();

  struct stat after = {};
  if (c.text.empty()) {
    EXPECT_NE(stat(path.c_str(), &after), 0) << "a file was made";
    return;
  }
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    files, settings_untouched,
    ::testing::Values(untouched_case{"none", ""},
                      untouched_case{"kept_there",
                                     "[window_4D41494E]\nleft=30\ntop=20\nwidth=330\nheight=250\n"},
                      untouched_case{"garbage", "\x89PNG\r\n\x1a\nIHDR not settings\n"},
                      untouched_case{"over_64_KiB",
                                     "[window_4D41494E]\nleft=30\ntop=20\nwidth=330\nheight=250\n" +
                                         std::string(64 * 1024, ';') + "\n"}),
    [](const ::testing::TestParamInfo<untouched_case>& row) {
      return std::string(row.param.name);
    });

}  // namespace
