// The MUI classes: failing creation disposes of what it was given, custom classes, a root
// object whose setup fails keeping its window closed, and the escape sequences of a text.
#include "platform/muimaster.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "tests/support/mui_test_support.h"

namespace {

// Objects of the counting class report their disposal here.
std::vector<Object*> disposed;
// MUIM_Setup of the counting class fails while this is set.
bool setup_fails = false;
// MUIM_Draw calls of the counting class.
int draws = 0;

IPTR counting_dispatcher(IClass* cl, Object* obj, Msg msg) {
  if (msg->MethodID == OM_DISPOSE) disposed.push_back(obj);
  if (msg->MethodID == MUIM_Draw) ++draws;
  if (msg->MethodID == MUIM_Setup && setup_fails) return 0;
  return DoSuperMethodA(cl, obj, msg);
}

class mui_objects : public ::testing::Test {
 protected:
  Library* mui = nullptr;
  MUI_CustomClass* counting = nullptr;

  void SetUp() override {
    mui = OpenLibrary("muimaster.library", 0);
    ASSERT_NE(mui, nullptr);
    counting = MUI_CreateCustomClass(nullptr, "Area.mui", nullptr, 8, counting_dispatcher);
    ASSERT_NE(counting, nullptr);
    disposed.clear();
    setup_fails = false;
    draws = 0;
  }
  void TearDown() override {
    EXPECT_TRUE(MUI_DeleteCustomClass(counting));
    CloseLibrary(mui);
  }
  Object* counted() {
    return NewObject(counting->mcc_Class, nullptr, {{MUIA_Frame, MUIV_Frame_Text}});
  }
};

TEST_F(mui_objects, a_null_child_makes_every_parent_fail_and_dispose_of_what_it_was_given) {
  Object* first = counted();
  Object* last = counted();
  Object* group = MUI_NewObject(
      "Group.mui",
      {{MUIA_Group_Child, first}, {MUIA_Group_Child, nullptr}, {MUIA_Group_Child, last}});
  EXPECT_EQ(group, nullptr);
  EXPECT_EQ(disposed, (std::vector<Object*>{first, last}));

  Object* window =
      MUI_NewObject("Window.mui", {{MUIA_Window_Title, "t"}, {MUIA_Window_RootObject, group}});
  EXPECT_EQ(window, nullptr);
  Object* good_window = MUI_NewObject(
      "Window.mui",
      {{MUIA_Window_RootObject, MUI_NewObject("Group.mui", {{MUIA_Group_Child, counted()}})}});
  ASSERT_NE(good_window, nullptr);
  disposed.clear();
  Object* application = MUI_NewObject("Application.mui", {{MUIA_Application_Window, good_window},
                                                          {MUIA_Application_Window, window}});
  EXPECT_EQ(application, nullptr);
  // The good window went with the failed application, and its tree with it.
  EXPECT_EQ(disposed.size(), 1u);
}

TEST_F(mui_objects, a_custom_class_cannot_be_deleted_while_an_object_of_it_exists) {
  Object* obj = counted();
  ASSERT_NE(obj, nullptr);
  EXPECT_FALSE(MUI_DeleteCustomClass(counting));
  MUI_DisposeObject(obj);
  EXPECT_EQ(disposed, std::vector<Object*>{obj});
}

TEST_F(mui_objects, unknown_class_names_and_superclasses_give_null) {
  EXPECT_EQ(MUI_NewObject("Balloon.mui"), nullptr);
  EXPECT_EQ(MUI_CreateCustomClass(nullptr, "Balloon.mui", nullptr, 8, counting_dispatcher),
            nullptr);
}

TEST_F(mui_objects, a_window_whose_root_cannot_be_set_up_stays_closed) {
  Object* area = counted();
  Object* window = MUI_NewObject(
      "Window.mui",
      {{MUIA_Window_RootObject, MUI_NewObject("Group.mui", {{MUIA_Group_Child, area}})}});
  Object* application = MUI_NewObject("Application.mui", {{MUIA_Application_Window, window}});
  ASSERT_NE(application, nullptr);
  setup_fails = true;
  SetAttrs(window, {{MUIA_Window_Open, TRUE}});
  IPTR open = TRUE;
  ASSERT_NE(DoMethod(window, OM_GET, MUIA_Window_Open, &open), 0u);
  EXPECT_EQ(open, static_cast<IPTR>(FALSE));
  EXPECT_FALSE(mui_widget_of(window)->isVisible());
  EXPECT_EQ(muiAreaData(area)->mad_RenderInfo, nullptr);

  setup_fails = false;
  SetAttrs(window, {{MUIA_Window_Open, TRUE}});
  ASSERT_NE(DoMethod(window, OM_GET, MUIA_Window_Open, &open), 0u);
  EXPECT_EQ(open, static_cast<IPTR>(TRUE));
  EXPECT_NE(muiAreaData(area)->mad_RenderInfo, nullptr);
  MUI_DisposeObject(application);
  EXPECT_EQ(disposed, std::vector<Object*>{area});
}

// The program goes on with long work right after opening its window; what the window shows
// meanwhile must already be painted when opening returns, not at the next event loop pass.
TEST_F(mui_objects, opening_a_window_returns_after_its_first_paint) {
  Object* area = counted();
  Object* window = MUI_NewObject(
      "Window.mui",
      {{MUIA_Window_RootObject, MUI_NewObject("Group.mui", {{MUIA_Group_Child, area}})}});
  Object* application = MUI_NewObject("Application.mui", {{MUIA_Application_Window, window}});
  ASSERT_NE(application, nullptr);
  SetAttrs(window, {{MUIA_Window_Open, TRUE}});
  EXPECT_GE(draws, 1);
  MUI_DisposeObject(application);
}

TEST_F(mui_objects, a_notification_sends_its_method_when_the_attribute_takes_its_value) {
  Object* window = MUI_NewObject(
      "Window.mui",
      {{MUIA_Window_RootObject, MUI_NewObject("Group.mui", {{MUIA_Group_Child, counted()}})}});
  Object* application = MUI_NewObject("Application.mui", {{MUIA_Application_Window, window}});
  ASSERT_NE(application, nullptr);
  // The method and its arguments live in the caller's frame only during this call.
  DoMethod(window, MUIM_Notify, MUIA_Window_CloseRequest, TRUE, application, 2,
           MUIM_Application_ReturnID, MUIV_Application_ReturnID_Quit);
  std::uint32_t mask = 0;
  SetAttrs(window, {{MUIA_Window_CloseRequest, FALSE}});
  EXPECT_EQ(DoMethod(application, MUIM_Application_NewInput, &mask), 0u);
  SetAttrs(window, {{MUIA_Window_CloseRequest, TRUE}});
  EXPECT_EQ(DoMethod(application, MUIM_Application_NewInput, &mask),
            MUIV_Application_ReturnID_Quit);
  // The input call hands the return value out once.
  EXPECT_EQ(DoMethod(application, MUIM_Application_NewInput, &mask), 0u);
  MUI_DisposeObject(application);
}

// The first and the last column of the widget's painting that differ from its top left pixel,
// the background.
struct ink_columns {
  int first = -1;
  int last = -1;
};

ink_columns ink_of(QWidget* widget) {
  const QImage image = widget->grab().toImage();
  const QRgb background = image.pixel(0, 0);
  ink_columns ink;
  for (int x = 0; x < image.width(); ++x) {
    for (int y = 0; y < image.height(); ++y) {
      if (image.pixel(x, y) == background) continue;
      if (ink.first < 0) ink.first = x;
      ink.last = x;
      break;
    }
  }
  return ink;
}

TEST_F(mui_objects, a_text_leaves_out_its_escape_sequences_and_centres_after_escape_c) {
  Object* centred = MUI_NewObject("Text.mui", {{MUIA_Text_Contents, "\033cWide line"}});
  Object* plain = MUI_NewObject("Text.mui", {{MUIA_Text_Contents, "Wide line"}});
  Object* window = MUI_NewObject(
      "Window.mui",
      {{MUIA_Window_RootObject,
        MUI_NewObject("Group.mui", {{MUIA_Group_Child, centred}, {MUIA_Group_Child, plain}})}});
  Object* application = MUI_NewObject("Application.mui", {{MUIA_Application_Window, window}});
  ASSERT_NE(application, nullptr);
  SetAttrs(window, {{MUIA_Window_Open, TRUE}});
  // The escape sequence takes no room.
  const int text_width = mui_widget_of(plain)->minimumWidth();
  EXPECT_EQ(mui_widget_of(centred)->minimumWidth(), text_width);
  // Room to spare on both sides of each line.
  mui_widget_of(window)->resize(3 * text_width + 100, mui_widget_of(window)->height());
  QCoreApplication::processEvents();
  ASSERT_GE(mui_widget_of(centred)->width(), 3 * text_width);

  const ink_columns left = ink_of(mui_widget_of(plain));
  ASSERT_GE(left.first, 0);
  EXPECT_LT(left.first, 8);
  const ink_columns middle = ink_of(mui_widget_of(centred));
  ASSERT_GE(middle.first, 0);
  EXPECT_EQ(middle.last - middle.first, left.last - left.first);
  // Equal margins, give or take the pixel that an odd spare width cannot split.
  const int right_margin = mui_widget_of(centred)->width() - 1 - middle.last;
  EXPECT_NEAR(middle.first, right_margin, 1);
  MUI_DisposeObject(application);
}

// A text of any width: its text takes no room in its sizes, so that setting a new one in an open
// window changes what it draws and what it gives back, never the window's size.
TEST_F(mui_objects, a_text_of_any_width_takes_a_new_text_without_taking_room_for_it) {
  Object* sized = MUI_NewObject("Text.mui", {{MUIA_Text_Contents, "Wide line"}});
  Object* any = MUI_NewObject(
      "Text.mui", {{text_any_width, TRUE}, {MUIA_Text_Contents, "A much wider line than that"}});
  Object* window = MUI_NewObject(
      "Window.mui",
      {{MUIA_Window_RootObject,
        MUI_NewObject("Group.mui", {{MUIA_Group_Child, sized}, {MUIA_Group_Child, any}})}});
  Object* application = MUI_NewObject("Application.mui", {{MUIA_Application_Window, window}});
  ASSERT_NE(application, nullptr);
  SetAttrs(window, {{MUIA_Window_Open, TRUE}});
  EXPECT_GT(mui_widget_of(sized)->minimumWidth(), 20);
  EXPECT_LE(mui_widget_of(any)->minimumWidth(), 8);
  const QSize window_size = mui_widget_of(window)->size();
  ASSERT_GE(ink_of(mui_widget_of(any)).first, 0);

  SetAttrs(any, {{MUIA_Text_Contents, ""}});
  QCoreApplication::processEvents();
  EXPECT_LT(ink_of(mui_widget_of(any)).first, 0) << "the old text is still drawn";
  SetAttrs(any, {{MUIA_Text_Contents, "\033cWide line, and wider than the window by far, far, far"}});
  QCoreApplication::processEvents();
  EXPECT_GE(ink_of(mui_widget_of(any)).first, 0) << "the new text is not drawn";
  EXPECT_EQ(mui_widget_of(window)->size(), window_size);
  IPTR text = 0;
  ASSERT_NE(DoMethod(any, OM_GET, MUIA_Text_Contents, &text), 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(text),
               "\033cWide line, and wider than the window by far, far, far");
  MUI_DisposeObject(application);
}

// Nothing of the library outlives its last closing: the public classes go with it, and the next
// opening makes them again.
TEST(mui_library, the_last_close_frees_the_public_classes_and_the_next_use_makes_them_again) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first opening" : "second opening");
    Library* mui = OpenLibrary("muimaster.library", 0);
    ASSERT_NE(mui, nullptr);
    Object* text = MUI_NewObject("Text.mui", {{MUIA_Text_Contents, "t"}});
    ASSERT_NE(text, nullptr);
    MUI_DisposeObject(text);
    CloseLibrary(mui);
    // Only a class that is still registered can make an object by its name.
    for (const char* name :
         {"Notify.mui", "Area.mui", "Group.mui", "Text.mui", "Window.mui", "Application.mui"}) {
      Object* left = NewObjectA(nullptr, name, nullptr);
      EXPECT_EQ(left, nullptr) << name << " is still registered";
      if (left != nullptr) DisposeObject(left);
    }
  }
}

}  // namespace
