// The parts of an MUI object that each class keeps, and the accessors the class files share.
//
// Each class of the chain rootclass - Notify - Area - Group and Text, and Notify - Window and
// Application keeps one pointer to its own state record in its part of the object; the
// accessors find the record from the object. Sizes are plain ints, not the 16-bit values of
// the original toolkit.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "platform/intuition.h"
#include "platform/muimaster.h"

class QBoxLayout;

namespace mui {

class area_widget;
class window_widget;

// The public classes, made on first use (muimaster.cpp).
extern IClass* notify_class;
extern IClass* area_class;
extern IClass* group_class;
extern IClass* text_class;
extern IClass* window_class;
extern IClass* application_class;

// When the attribute takes the value, the method goes to the target.
struct notification {
  IPTR attribute;
  IPTR value;
  Object* target;
  notify_method method;
};

struct notify_state {
  std::vector<notification> notifications;
};

struct area_state {
  area_widget* widget = nullptr;
  MUI_AreaData data = {};
  MUI_RenderInfo render_info = {};
  RastPort rast_port;
  IPTR frame = MUIV_Frame_None;
  IPTR background = MUII_BACKGROUND;
  bool fill_area = true;
  std::uint32_t idcmp = 0;
  bool set_up = false;
  IPTR redraw_flags = 0;  // the flags of the MUI_Redraw in progress, 0 for a window paint
};

struct group_state {
  std::vector<Object*> children;
  QBoxLayout* layout = nullptr;
};

struct text_state {
  std::string contents;  // as MUIA_Text_Contents gave it
  QString shown;         // without the escape sequences
  bool centred = false;
  bool any_width = false;  // text_any_width
};

struct window_state {
  window_widget* widget = nullptr;
  Object* root = nullptr;
  MsgPort* port = nullptr;
  bool open = false;
  // What its place and size are kept under: MUIA_Window_ID (0: not kept) and its
  // application's MUIA_Application_Base.
  std::uint32_t id = 0;
  std::string base;
  // window_default_size_first: the kept size is not taken.
  bool default_size_first = false;
  // Where and how large it was before it went full-screen: its geometry, and its frame's place
  // with its inside's size as it keeps them.
  QRect normal_geometry;
  QPoint normal_place;
  QSize normal_size;
  // Its place and size once it last opened: a window that closes as it opened has nothing new
  // to keep.
  QPoint opened_place;
  QSize opened_size;
};

struct application_state {
  std::vector<Object*> windows;
  IPTR return_id = 0;
};

// The pointer to the state record in the part of class cl.
template <typename state>
state*& part(IClass* cl, Object* obj) {
  return *static_cast<state**>(INST_DATA(cl, obj));
}

inline bool is_kind_of(Object* obj, IClass* wanted) {
  if (obj == nullptr || wanted == nullptr) return false;
  for (IClass* cl = OCLASS(obj); cl != nullptr; cl = cl->cl_Super)
    if (cl == wanted) return true;
  return false;
}

inline notify_state& notify_of(Object* obj) {
  return *part<notify_state>(notify_class, obj);
}
inline area_state& area_of(Object* obj) {
  return *part<area_state>(area_class, obj);
}
inline group_state& group_of(Object* obj) {
  return *part<group_state>(group_class, obj);
}
inline window_state& window_of(Object* obj) {
  return *part<window_state>(window_class, obj);
}
inline application_state& application_of(Object* obj) {
  return *part<application_state>(application_class, obj);
}

// The attributes of OM_NEW and OM_SET.
inline const TagItem* attribute_list(Msg msg) {
  return reinterpret_cast<opSet*>(msg)->ops_AttrList;
}

// The text that the first entry of the list with this tag points to; empty without one.
inline std::string tag_text(const TagItem* tags, Tag tag) {
  const auto* text = reinterpret_cast<const char*>(GetTagData(tag, 0, tags));
  return text != nullptr ? text : "";
}

// The objects that the list's entries with this tag point to, in order, each of them a child
// that the new object takes over; false when an entry is null (a child whose own creation
// failed), so that the caller disposes of the others and fails too.
inline bool tagged_children(const TagItem* tags, Tag tag, std::vector<Object*>& children) {
  bool all_there = true;
  for (const TagItem* state = tags; const TagItem* item = NextTagItem(&state);) {
    if (item->ti_Tag != tag) continue;
    if (item->ti_Data == 0)
      all_there = false;
    else
      children.push_back(reinterpret_cast<Object*>(item->ti_Data));
  }
  return all_there;
}

// An object and all objects below it, parents first.
inline void collect_tree(Object* obj, std::vector<Object*>& objects) {
  if (obj == nullptr) return;
  objects.push_back(obj);
  if (is_kind_of(obj, group_class))
    for (Object* child : group_of(obj).children) collect_tree(child, objects);
}

inline std::vector<Object*> tree_of(Object* obj) {
  std::vector<Object*> objects;
  collect_tree(obj, objects);
  return objects;
}

}  // namespace mui
