// A fixture for the key handling: a window of the display area alone on Qt's offscreen platform
// (not the program's, whose text line is wider than this 8 x 6 view and would stretch the area
// around it), its display area made of the real display area class over a superclass that
// records what reaches it, a small picture in memory and a display buffer, and the view state at
// its start values.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "view/camera.h"
#include "view/display_buffer.h"
#include "view/render_view.h"
#include "view/view_state.h"
#include "view/viewed_picture.h"
#include "image/zero_filled_store.h"
#include "platform/exec.h"
#include "platform/muimaster.h"
#include "tests/support/mui_test_support.h"
#include "ui/display_area_class.h"

namespace key_window_support {

// The codes of the input messages that reached the superclass of the display area (-1 for a
// call without one), and what the superclass answers.
inline constexpr IPTR super_result = 0x5EED;
inline std::vector<int> codes_at_super;

inline IPTR recording_super_dispatcher(IClass* cl, Object* obj, Msg msg) {
  if (msg->MethodID == MUIM_HandleInput) {
    const IntuiMessage* input = reinterpret_cast<MUIP_HandleInput*>(msg)->imsg;
    codes_at_super.push_back(input != nullptr ? input->Code : -1);
    return super_result;
  }
  return DoSuperMethodA(cl, obj, msg);
}

}  // namespace key_window_support

class key_window : public ::testing::Test {
 protected:
  Library* mui = nullptr;
  MUI_CustomClass* recording_super = nullptr;
  Object* area = nullptr;
  Object* window = nullptr;
  Object* application = nullptr;
  std::vector<std::uint32_t> buffer;

  void SetUp() override {
    mui = OpenLibrary("muimaster.library", 0);
    ASSERT_NE(mui, nullptr);
    recording_super = MUI_CreateCustomClass(nullptr, "Area.mui", nullptr, 0,
                                            key_window_support::recording_super_dispatcher);
    ASSERT_NE(recording_super, nullptr);
    display_area_class = MUI_CreateCustomClass(nullptr, nullptr, recording_super,
                                               display_area_data_size, display_area_dispatcher);
    ASSERT_NE(display_area_class, nullptr);
    key_window_support::codes_at_super.clear();

    area = NewObject(display_area_class->mcc_Class, nullptr, {{MUIA_Frame, MUIV_Frame_Text}});
    Object* group = MUI_NewObject("Group.mui", {{MUIA_Group_Child, area}});
    window = MUI_NewObject("Window.mui",
                           {{MUIA_Window_Title, "Vorudoviru"}, {MUIA_Window_RootObject, group}});
    application = MUI_NewObject("Application.mui", {{MUIA_Application_Title, "Glowpeek"},
                                                    {MUIA_Application_Base, "Glowpeek"},
                                                    {MUIA_Application_Window, window}});
    ASSERT_NE(application, nullptr);

    make_view(8, 6);
    reset_view();
    redraw_needed = 0;
    lightmap.picture = &picture;
    spheremap.picture = &picture;
    update_orientation();
  }

  void TearDown() override {
    MUI_DisposeObject(application);
    EXPECT_TRUE(MUI_DeleteCustomClass(display_area_class));
    display_area_class = nullptr;
    EXPECT_TRUE(MUI_DeleteCustomClass(recording_super));
    CloseLibrary(mui);
    release_pixel_store(picture.pixels);
    picture.pixels = nullptr;
    picture.width = picture.height = 0;
    lightmap.picture = nullptr;
    spheremap.picture = nullptr;
    display_buffer = nullptr;
    display_width = display_height = -1;
  }

  // A display buffer of width x height pixels, every byte 0xAB.
  void make_view(int width, int height) {
    display_width = width;
    display_height = height;
    buffer.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xABABABABu);
    display_buffer = buffer.data();
  }

  static void make_picture(int width, int height, const std::function<color(int, int)>& fill) {
    release_pixel_store(picture.pixels);
    picture.width = width;
    picture.height = height;
    picture.pixels = static_cast<color*>(allocate_pixel_store(
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * sizeof(color)));
    ASSERT_NE(picture.pixels, nullptr);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) picture.pixels[y * width + x] = fill(x, y);
  }

  // One MUIM_HandleInput of the display area carrying a message of the given class and code;
  // the dispatcher's result.
  IPTR handle(std::uint16_t code, std::uint32_t message_class = IDCMP_RAWKEY) {
    IntuiMessage message;
    message.Class = message_class;
    message.Code = code;
    return DoMethod(area, MUIM_HandleInput, &message, MUIKEY_NONE);
  }

  // One MUIM_HandleInput of the display area carrying a mouse message with the pointer at
  // (x, y) of the area's raster port.
  IPTR handle_pointer(std::uint32_t message_class, std::uint16_t code, std::int32_t x,
                      std::int32_t y) {
    IntuiMessage message;
    message.Class = message_class;
    message.Code = code;
    message.MouseX = x;
    message.MouseY = y;
    return DoMethod(area, MUIM_HandleInput, &message, MUIKEY_NONE);
  }

  // The window path: Qt key events queue raw keys on the window until the next input call.
  QWidget* window_widget() { return mui_widget_of(window); }

  void open() {
    SetAttrs(window, {{MUIA_Window_Open, TRUE}});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_widget()));
    QCoreApplication::processEvents();
  }

  void send_key(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                bool repeat = false) {
    QKeyEvent event(type, key, modifiers, QString(), repeat);
    QCoreApplication::sendEvent(window_widget(), &event);
  }

  void tap(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    send_key(QEvent::KeyPress, key, modifiers);
    send_key(QEvent::KeyRelease, key, modifiers);
  }

  void new_input() {
    std::uint32_t mask = 0;
    DoMethod(application, MUIM_Application_NewInput, &mask);
  }
};
