// intuition.library: the object system (classes, objects, methods) and the input messages of
// windows.
//
// An object is a block of instance data, one part per class of its chain, behind a hidden
// header naming its class. A class is a dispatcher: a function of the class, the object and
// the message, whose first field is the method identifier. A class handles what it knows and
// passes everything else to its superclass with DoSuperMethodA.
//
// Every field of a method message is pointer-sized (IPTR or a pointer), so that a message can
// also be written as an array of IPTR, as DoMethod does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/exec.h"
#include "platform/utility.h"

struct Object;
struct IClass;

struct BoopsiMsg {
  IPTR MethodID;
};
using Msg = BoopsiMsg*;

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

// Methods every class understands.
inline constexpr IPTR OM_NEW = 0x101;
inline constexpr IPTR OM_DISPOSE = 0x102;
inline constexpr IPTR OM_SET = 0x103;
inline constexpr IPTR OM_GET = 0x104;

// OM_NEW and OM_SET.
struct opSet {
  IPTR MethodID;
  const TagItem* ops_AttrList;
  void* ops_GInfo;
};

// OM_GET.
struct opGet {
  IPTR MethodID;
  IPTR opg_AttrID;
  IPTR* opg_Storage;
};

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
// True when the object knows the attribute; *storage then holds its value.
bool GetAttr(IPTR attribute, Object* obj, IPTR* storage);

// Sends msg to the object's own class, to class cl, or to the superclass of cl.
IPTR DoMethodA(Object* obj, Msg msg);
IPTR CoerceMethodA(IClass* cl, Object* obj, Msg msg);
IPTR DoSuperMethodA(IClass* cl, Object* obj, Msg msg);

// The method identifier and its arguments as one message of IPTR fields.
template <typename... Arguments>
IPTR DoMethod(Object* obj, IPTR method_id, Arguments... arguments) {
  IPTR message[] = {method_id, to_iptr(arguments)...};
  return DoMethodA(obj, reinterpret_cast<Msg>(message));
}

// Input messages of a window, as the windows' objects receive them.
inline constexpr std::uint32_t IDCMP_NEWSIZE = 1u << 1;
inline constexpr std::uint32_t IDCMP_CLOSEWINDOW = 1u << 9;
inline constexpr std::uint32_t IDCMP_RAWKEY = 1u << 10;
inline constexpr std::uint32_t IDCMP_ACTIVEWINDOW = 1u << 18;
inline constexpr std::uint32_t IDCMP_INACTIVEWINDOW = 1u << 19;
inline constexpr std::uint32_t IDCMP_CHANGEWINDOW = 1u << 25;  // opened or moved

// A raw key's code names a key position; a release is the code plus IECODE_UP_PREFIX.
inline constexpr std::uint16_t IECODE_UP_PREFIX = 0x80;

struct IntuiMessage : Message {
  std::uint32_t Class = 0;
  std::uint16_t Code = 0;
};
