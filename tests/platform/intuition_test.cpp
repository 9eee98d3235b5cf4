// intuition.library: DoMethod fills the method's own message from its arguments.
#include "platform/intuition.h"

#include <gtest/gtest.h>

namespace {

struct probe_message {
  BoopsiMsg header;
  IPTR number;
  const char* text;
  IPTR negative;
};
constexpr method_id<probe_message> probe_method{0x7E57};

probe_message seen = {};

IPTR probe_dispatcher(IClass* cl, Object* obj, Msg msg) {
  if (msg->MethodID != probe_method) return DoSuperMethodA(cl, obj, msg);
  seen = *reinterpret_cast<probe_message*>(msg);
  return 77;
}

TEST(intuition_methods, do_method_fills_the_fields_of_the_methods_message_in_order) {
  IClass* cl = MakeClass(nullptr, "rootclass", nullptr, 0, 0);
  ASSERT_NE(cl, nullptr);
  cl->cl_Dispatcher.h_Entry = probe_dispatcher;
  Object* obj = NewObject(cl, nullptr);
  ASSERT_NE(obj, nullptr);
  const char text[] = "probe";
  EXPECT_EQ(DoMethod(obj, probe_method, 12, text, -1), 77u);
  EXPECT_EQ(seen.header.MethodID, 0x7E57u);
  EXPECT_EQ(seen.number, 12u);
  EXPECT_EQ(seen.text, text);
  // A negative integer arrives sign-extended, as every word of a message does.
  EXPECT_EQ(seen.negative, ~IPTR{0});
  DisposeObject(obj);
  EXPECT_TRUE(FreeClass(cl));
}

}  // namespace
