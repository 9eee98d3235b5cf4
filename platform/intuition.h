// intuition.library: the object system (classes, objects, methods) and the input messages of
// windows.
//
// An object is a block of instance data, one part per class of its chain, behind a hidden
// header naming its class. A class is a dispatcher: a function of the class, the object and
// the message, whose first field is the method identifier. A class handles what it knows and
// passes everything else to its superclass with DoSuperMethodA.
//
// A method's message is a struct of its own whose first member, header, is the BoopsiMsg with
// the method identifier. Dispatchers take it as a Msg, which points to that header, and turn it
// back into the method's message with reinterpret_cast: the two share one address because the
// message is standard-layout. Every sender builds the message of the method's own type, so a
// receiver never reads one type through another; the identifier constants carry that type
// for DoMethod.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/exec.h"
#include "platform/utility.h"

struct Object;
struct IClass;

struct BoopsiMsg {
  IPTR MethodID;
};
using Msg = BoopsiMsg*;

// The message of a method without arguments, or a struct that starts with one.
template <typename Message>
concept method_message = std::is_same_v<Message, BoopsiMsg> ||
    (std::is_standard_layout_v<Message>&& std::is_same_v<decltype(Message::header), BoopsiMsg>&&
         offsetof(Message, header) == 0);

// A method identifier, typed by the message that the method takes; it stands for the number
// wherever one is compared or switched on.
template <method_message Message>
struct method_id {
  IPTR value;
  constexpr operator IPTR() const { return value; }
};

using ClassDispatcher = IPTR (*)(IClass* cl, Object* obj, Msg msg);

// The registration form of a dispatcher.
struct Hook {
  ClassDispatcher h_Entry = nullptr;
  void* h_Data = nullptr;
};

struct IClass {
  Hook cl_Dispatcher;
  IClass* cl_Super = nullptr;
  const char* cl_ID = nullptr;    // public name, or null for a private class
  std::size_t cl_InstOffset = 0;  // where this class's part starts
  std::size_t cl_InstSize = 0;    // size of this class's part
  void* cl_UserData = nullptr;
  std::uint32_t cl_SubclassCount = 0;
  std::uint32_t cl_ObjectCount = 0;
};

// OM_NEW and OM_SET.
struct opSet {
  BoopsiMsg header;
  const TagItem* ops_AttrList;
  void* ops_GInfo;
};

// OM_GET.
struct opGet {
  BoopsiMsg header;
  IPTR opg_AttrID;
  IPTR* opg_Storage;
};

// Methods every class understands.
inline constexpr method_id<opSet> OM_NEW{0x101};
inline constexpr method_id<BoopsiMsg> OM_DISPOSE{0x102};
inline constexpr method_id<opSet> OM_SET{0x103};
inline constexpr method_id<opGet> OM_GET{0x104};

// The class of an object and the part of the object that belongs to class cl.
IClass* OCLASS(Object* obj);
void* INST_DATA(IClass* cl, Object* obj);

// A private class below super (or below the public class super_id) with inst_size bytes of
// instance data per object, zero-filled at creation. class_id names a public class, which
// AddClass makes known; null for a private one. Null when the superclass is not known.
IClass* MakeClass(const char* class_id, const char* super_id, IClass* super, std::size_t inst_size,
                  std::uint32_t flags);
void AddClass(IClass* cl);
void RemoveClass(IClass* cl);
// False, and the class stays, while objects or subclasses of it exist.
bool FreeClass(IClass* cl);

// Creates an object of cl, or of the public class class_id when cl is null, and sends it
// OM_NEW with the tag list. Null when the class is unknown or refuses the object.
Object* NewObjectA(IClass* cl, const char* class_id, const TagItem* tags);
Object* NewObject(IClass* cl, const char* class_id, tag_list tags = {});
// Sends OM_DISPOSE, then frees the object. Null is allowed.
void DisposeObject(Object* obj);
IPTR SetAttrsA(Object* obj, const TagItem* tags);
IPTR SetAttrs(Object* obj, tag_list tags);

// Sends msg to the object's own class, to class cl, or to the superclass of cl.
IPTR DoMethodA(Object* obj, Msg msg);
IPTR CoerceMethodA(IClass* cl, Object* obj, Msg msg);
IPTR DoSuperMethodA(IClass* cl, Object* obj, Msg msg);

// One argument of DoMethod as the field of the message that it fills: a pointer field takes
// it back as the pointer it was, any other field as the number.
struct method_argument {
  IPTR value;
  template <typename Field>
  operator Field() const {
    if constexpr (std::is_pointer_v<Field>)
      return reinterpret_cast<Field>(value);
    else
      return static_cast<Field>(value);
  }
};

// The method's message with its fields, in order, filled from the arguments.
template <typename Message, typename... Arguments>
Message make_method_message(method_id<Message> method, Arguments... arguments) {
  return Message{{method.value}, method_argument{to_iptr(arguments)}...};
}

// Sends the method, with its arguments in its own message.
template <typename Message, typename... Arguments>
IPTR DoMethod(Object* obj, method_id<Message> method, Arguments... arguments) {
  Message message = make_method_message(method, arguments...);
  return DoMethodA(obj, reinterpret_cast<Msg>(&message));
}

// Input messages of a window, as the windows' objects receive them.
inline constexpr std::uint32_t IDCMP_NEWSIZE = 1u << 1;
inline constexpr std::uint32_t IDCMP_MOUSEBUTTONS = 1u << 3;
inline constexpr std::uint32_t IDCMP_MOUSEMOVE = 1u << 4;  // only while a button is held
inline constexpr std::uint32_t IDCMP_CLOSEWINDOW = 1u << 9;
inline constexpr std::uint32_t IDCMP_RAWKEY = 1u << 10;
inline constexpr std::uint32_t IDCMP_ACTIVEWINDOW = 1u << 18;
inline constexpr std::uint32_t IDCMP_INACTIVEWINDOW = 1u << 19;
inline constexpr std::uint32_t IDCMP_CHANGEWINDOW = 1u << 25;  // opened or moved
// Our own, beyond the toolkit's classes: the pointer moved over the window with no button held
// (code IECODE_NOBUTTON, the pointer's place as for IDCMP_MOUSEMOVE), and the pointer left the
// window (code 0).
inline constexpr std::uint32_t pointer_hover = 1u << 28;
inline constexpr std::uint32_t pointer_leave = 1u << 29;

// A raw key's code names a key position; a release is the code plus IECODE_UP_PREFIX.
inline constexpr std::uint16_t IECODE_UP_PREFIX = 0x80;

// The codes of IDCMP_MOUSEBUTTONS: the left (select), right (menu) and middle button pressed,
// and released with IECODE_UP_PREFIX. IDCMP_MOUSEMOVE has IECODE_NOBUTTON.
inline constexpr std::uint16_t SELECTDOWN = 0x68;
inline constexpr std::uint16_t SELECTUP = SELECTDOWN | IECODE_UP_PREFIX;
inline constexpr std::uint16_t MENUDOWN = 0x69;
inline constexpr std::uint16_t MENUUP = MENUDOWN | IECODE_UP_PREFIX;
inline constexpr std::uint16_t MIDDLEDOWN = 0x6A;
inline constexpr std::uint16_t MIDDLEUP = MIDDLEDOWN | IECODE_UP_PREFIX;
inline constexpr std::uint16_t IECODE_NOBUTTON = 0xFF;

// The mouse wheel comes as IDCMP_RAWKEY, one press of these codes per notch (120 of Qt's angle
// units) by the way the wheel itself turns, whatever scrolling direction the system is set to:
// NM_WHEEL_UP turned away from the user, NM_WHEEL_DOWN towards. No key position has them.
inline constexpr std::uint16_t NM_WHEEL_UP = 0x7A;
inline constexpr std::uint16_t NM_WHEEL_DOWN = 0x7B;

struct IntuiMessage : Message {
  std::uint32_t Class = 0;
  std::uint16_t Code = 0;
  // Where the pointer was, in device pixels of the receiving object's raster port: the
  // coordinates of its mad_Box.
  std::int32_t MouseX = 0;
  std::int32_t MouseY = 0;
};
