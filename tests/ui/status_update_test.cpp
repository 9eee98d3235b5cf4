// The status line in the program's window on Qt's offscreen platform: below the view, its text
// after the pointer's moves over the view, off it and out of the window, after a brightness step,
// and the window and the view keeping their sizes whatever the text.
#include "ui/status_update.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "view/display_buffer.h"
#include "view/display_tone.h"
#include "view/tone_request.h"
#include "view/view_state.h"
#include "view/viewed_picture.h"
#include "image/zero_filled_store.h"
#include "platform/exec.h"
#include "platform/muimaster.h"
#include "tests/support/mui_test_support.h"
#include "tests/support/program_window.h"
#include "tests/support/scratch_settings.h"
#include "ui/display_area_class.h"

namespace {

constexpr int view_width = 200;
constexpr int view_height = 120;
constexpr int picture_width = 20;
constexpr int picture_height = 12;

class status_line_window : public ::testing::Test {
 protected:
  Library* mui = nullptr;
  std::vector<std::uint32_t> buffer;

  void SetUp() override {
    scratch_settings::forget_kept_windows();
    mui = OpenLibrary("muimaster.library", 0);
    ASSERT_NE(mui, nullptr);
    display_width = view_width;
    display_height = view_height;
    buffer.assign(static_cast<std::size_t>(view_width) * view_height, 0);
    display_buffer = buffer.data();
    display_area_class = MUI_CreateCustomClass(nullptr, "Area.mui", nullptr, display_area_data_size,
                                               display_area_dispatcher);
    ASSERT_NE(display_area_class, nullptr);

    // The loader's values: pixel (x, y) is (0.3 + x, 1.7 + y, 42); then the display tone.
    reset_view();
    render_mode = 0;
    picture.width = picture_width;
    picture.height = picture_height;
    picture.pixels = static_cast<color*>(
        allocate_pixel_store(std::size_t{picture_width} * picture_height * sizeof(color)));
    for (int y = 0; y < picture_height; ++y)
      for (int x = 0; x < picture_width; ++x)
        picture.pixels[y * picture_width + x] = {0.3f + static_cast<float>(x),
                                                 1.7f + static_cast<float>(y), 42.0f};
    picture.set_tone(initial_gamma, initial_exposure);
    show_status_of_picture("/skies/sky.hdr", "Radiance", initial_exposure);

    ASSERT_TRUE(build_program_window());
    SetSignal(0, ~0u);
  }

  void TearDown() override {
    dispose_program_window();
    EXPECT_TRUE(MUI_DeleteCustomClass(display_area_class));
    display_area_class = nullptr;
    release_pixel_store(picture.pixels);
    picture.pixels = nullptr;
    picture.width = picture.height = 0;
    display_buffer = nullptr;
    display_width = display_height = -1;
    reset_view();
    CloseLibrary(mui);
  }

  static std::string status_text() {
    IPTR text = 0;
    if (DoMethod(status_line_object, OM_GET, MUIA_Text_Contents, &text) == 0 || text == 0)
      return "(no text)";
    return reinterpret_cast<const char*>(text);
  }

  // Hands the window's pending input to its objects, then lets the line follow, as a pass of the
  // event loop does.
  static void pass() {
    std::uint32_t mask = 0;
    DoMethod(application_object, MUIM_Application_NewInput, &mask);
    update_status_line();
  }

  // The pointer moving with no button held to (x, y) of the inner rectangle, the view.
  static void hover_on_view(int x, int y) {
    QWidget* window = program_window_widget();
    QWidget* area = mui_widget_of(display_area_object);
    const QPoint local = area->mapFrom(window, inner_rectangle().topLeft() + QPoint(x, y));
    QMouseEvent move(QEvent::MouseMove, local, area->mapTo(window, local), area->mapToGlobal(local),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &move);
  }
};

TEST_F(status_line_window, shows_the_pixel_under_the_pointer_while_it_is_over_the_view) {
  ASSERT_TRUE(open_program_window());
  QWidget* status = mui_widget_of(status_line_object);
  EXPECT_GT(status->geometry().top(), inner_rectangle().bottom()) << "not below the view";

  const std::string line =
      "sky.hdr · 20 × 12 Radiance · whole picture · 28.1° · yaw 0.0° pitch 0.0° · ×1";
  pass();
  EXPECT_EQ(status_text(), line);

  // View pixel (55, 35) of a 200 x 120 view of the 20 x 12 picture is its pixel (5, 3), whose
  // value is (5.3, 4.7, 42): luminance 0.2126 * 5.3 + 0.7152 * 4.7 + 0.0722 * 42 = 7.521.
  const QSize window_size = program_window_widget()->size();
  hover_on_view(55, 35);
  pass();
  EXPECT_EQ(status_text(), line + "  |  (5, 3) R 5.3 G 4.7 B 42 L 7.521");
  EXPECT_EQ(program_window_widget()->size(), window_size) << "the text changed the window";
  EXPECT_EQ(inner_rectangle().size(), QSize(view_width, view_height));
  // On to another pixel, and back.
  hover_on_view(125, 95);
  pass();
  EXPECT_NE(status_text().find("  |  (12, 9) R 12.3 G 10.7 B 42 L "), std::string::npos)
      << status_text();
  hover_on_view(55, 35);
  pass();

  // A brighter step changes the factor, not the value.
  tone_request = 1;
  apply_tone_request();
  pass();
  EXPECT_EQ(status_text(), "sky.hdr · 20 × 12 Radiance · whole picture · 28.1° · yaw 0.0° pitch "
                           "0.0° · ×2  |  (5, 3) R 5.3 G 4.7 B 42 L 7.521");

  // Out of the window, and back onto the view's last pixel, then onto the text line above it.
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(program_window_widget(), &leave);
  pass();
  EXPECT_EQ(status_text().find("  |  "), std::string::npos) << status_text();
  hover_on_view(view_width - 1, view_height - 1);
  pass();
  EXPECT_NE(status_text().find("  |  (19, 11) R 19.3 G 12.7 B 42 L "), std::string::npos)
      << status_text();
  hover_on_view(10, -10);
  pass();
  EXPECT_EQ(status_text().find("  |  "), std::string::npos) << status_text();
}

}  // namespace
