// muimaster.library's entry points and the registry of its public classes.
//
// The classes are made on first use, each a dispatcher of its own file with one pointer of
// instance data (see mui_parts.h): Notify.mui below rootclass, Area.mui, Window.mui and
// Application.mui below it, Group.mui and Text.mui below Area.mui. They are freed again when
// muimaster.library is closed for the last time (free_public_classes).
#include "platform/muimaster.h"

#include <QWindow>
#include <cstddef>
#include <cstdint>

#include "platform/mui_classes.h"
#include "platform/mui_parts.h"
#include "platform/mui_widgets.h"

namespace mui {

IClass* notify_class = nullptr;
IClass* area_class = nullptr;
IClass* group_class = nullptr;
IClass* text_class = nullptr;
IClass* window_class = nullptr;
IClass* application_class = nullptr;

}  // namespace mui

using namespace mui;

namespace {

IClass* make_public_class(const char* name, IClass* super, ClassDispatcher dispatcher) {
  IClass* cl = MakeClass(name, super == nullptr ? "rootclass" : nullptr, super, sizeof(void*), 0);
  cl->cl_Dispatcher.h_Entry = dispatcher;
  AddClass(cl);
  return cl;
}

// Each class that is missing; one that outlived a closing of the library (it still had objects
// or subclasses then) is kept.
void make_classes() {
  if (notify_class == nullptr)
    notify_class = make_public_class("Notify.mui", nullptr, notify_dispatcher);
  if (area_class == nullptr)
    area_class = make_public_class("Area.mui", notify_class, area_dispatcher);
  if (group_class == nullptr)
    group_class = make_public_class("Group.mui", area_class, group_dispatcher);
  if (text_class == nullptr)
    text_class = make_public_class("Text.mui", area_class, text_dispatcher);
  if (window_class == nullptr)
    window_class = make_public_class("Window.mui", notify_class, window_dispatcher);
  if (application_class == nullptr)
    application_class = make_public_class("Application.mui", notify_class, application_dispatcher);
}

}  // namespace

namespace mui {

void free_public_classes() {
  // Subclasses before their superclasses; FreeClass refuses a class that is still in use.
  for (IClass** cl :
       {&application_class, &window_class, &text_class, &group_class, &area_class, &notify_class}) {
    if (*cl != nullptr && FreeClass(*cl)) *cl = nullptr;
  }
}

}  // namespace mui

Object* MUI_NewObjectA(const char* class_name, const TagItem* tags) {
  make_classes();
  return NewObjectA(nullptr, class_name, tags);
}

Object* MUI_NewObject(const char* class_name, tag_list tags) {
  return MUI_NewObjectA(class_name, terminated_tags(tags).data());
}

void MUI_DisposeObject(Object* obj) {
  DisposeObject(obj);
}

MUI_CustomClass* MUI_CreateCustomClass(Library*, const char* super_name,
                                       MUI_CustomClass* super_class, std::size_t data_size,
                                       ClassDispatcher dispatcher) {
  make_classes();
  IClass* super = super_class != nullptr ? super_class->mcc_Class : nullptr;
  IClass* cl = MakeClass(nullptr, super == nullptr ? super_name : nullptr, super, data_size, 0);
  if (cl == nullptr) return nullptr;
  cl->cl_Dispatcher.h_Entry = dispatcher;
  return new MUI_CustomClass{nullptr, cl->cl_Super, cl};
}

bool MUI_DeleteCustomClass(MUI_CustomClass* custom_class) {
  if (custom_class == nullptr || !FreeClass(custom_class->mcc_Class)) return false;
  delete custom_class;
  return true;
}

void MUI_Redraw(Object* obj, IPTR flags) {
  if (!is_kind_of(obj, area_class)) return;
  area_state& area = area_of(obj);
  if (!area.set_up || !area.widget->isVisible()) return;
  area.redraw_flags = flags;
  // Paints before returning once the window is on the screen; before that the first paint of
  // the window draws the object anyway.
  area.widget->repaint();
  area.redraw_flags = 0;
}

bool area_on_screen(Object* obj) {
  if (!is_kind_of(obj, area_class)) return false;
  const area_state& area = area_of(obj);
  if (!area.set_up || !area.widget->isVisible()) return false;
  const QWindow* handle = area.widget->window()->windowHandle();
  return handle != nullptr && handle->isExposed();
}

void MUI_RequestIDCMP(Object* obj, std::uint32_t classes) {
  if (is_kind_of(obj, area_class)) area_of(obj).idcmp |= classes;
}

void MUI_RejectIDCMP(Object* obj, std::uint32_t classes) {
  if (is_kind_of(obj, area_class)) area_of(obj).idcmp &= ~classes;
}

MUI_AreaData* muiAreaData(Object* obj) {
  return is_kind_of(obj, area_class) ? &area_of(obj).data : nullptr;
}
