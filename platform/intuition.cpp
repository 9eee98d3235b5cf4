// intuition.library: classes, objects and method dispatch.
#include "platform/intuition.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// In front of every object's instance data; aligned so that the data is aligned for anything.
struct alignas(std::max_align_t) object_header {
  IClass* o_Class;
};

// Valid only for pointers that NewObjectA returned, since the header lies directly in front of
// them.
object_header* header_of(Object* obj) {
  return reinterpret_cast<object_header*>(obj) - 1;
}

// Ends every superclass chain. OM_NEW answers with the object itself, because zero would count as
// a refusal.
IPTR root_dispatcher(IClass*, Object* obj, Msg msg) {
  switch (msg->MethodID) {
    case OM_NEW:
      return reinterpret_cast<IPTR>(obj);
    default:
      return 0;
  }
}

IClass root_class = {{root_dispatcher, nullptr}, nullptr, "rootclass", 0, 0, nullptr, 0, 0};

std::vector<IClass*>& public_classes() {
  static std::vector<IClass*> classes{&root_class};
  return classes;
}

IClass* find_public_class(const char* class_id) {
  if (class_id == nullptr) return nullptr;
  for (IClass* cl : public_classes())
    if (std::strcmp(cl->cl_ID, class_id) == 0) return cl;
  return nullptr;
}

}  // namespace

IClass* OCLASS(Object* obj) {
  return header_of(obj)->o_Class;
}

void* INST_DATA(IClass* cl, Object* obj) {
  return reinterpret_cast<unsigned char*>(obj) + cl->cl_InstOffset;
}

IClass* MakeClass(const char* class_id, const char* super_id, IClass* super, std::size_t inst_size,
                  std::uint32_t) {
  // A given super wins over super_id; with neither, the class sits directly below the root.
  if (super == nullptr) super = super_id != nullptr ? find_public_class(super_id) : &root_class;
  if (super == nullptr) return nullptr;
  auto* cl = new IClass;
  cl->cl_Super = super;
  // Only the pointer is kept, so the name must outlive the class.
  cl->cl_ID = class_id;
  // Every part starts aligned for any type, whatever the size of the parts before it.
  const std::size_t alignment = alignof(std::max_align_t);
  // Rounds the end of the superclass's part up: with an alignment of 16, a 20-byte part at offset
  // 0 puts this one at 32.
  cl->cl_InstOffset =
      (super->cl_InstOffset + super->cl_InstSize + alignment - 1) / alignment * alignment;
  cl->cl_InstSize = inst_size;
  ++super->cl_SubclassCount;
  return cl;
}

void AddClass(IClass* cl) {
  // The first class added under a name keeps it; a later one is ignored.
  if (cl != nullptr && cl->cl_ID != nullptr && find_public_class(cl->cl_ID) == nullptr)
    public_classes().push_back(cl);
}

void RemoveClass(IClass* cl) {
  auto& classes = public_classes();
  for (auto it = classes.begin(); it != classes.end(); ++it) {
    if (*it == cl) {
      classes.erase(it);
      return;
    }
  }
}

bool FreeClass(IClass* cl) {
  if (cl == nullptr || cl == &root_class) return false;
  if (cl->cl_ObjectCount != 0 || cl->cl_SubclassCount != 0) return false;
  // The class leaves the public list before it is deleted, so that no lookup can find a dangling
  // pointer.
  RemoveClass(cl);
  --cl->cl_Super->cl_SubclassCount;
  delete cl;
  return true;
}

Object* NewObjectA(IClass* cl, const char* class_id, const TagItem* tags) {
  if (cl == nullptr) cl = find_public_class(class_id);
  if (cl == nullptr) return nullptr;
  // The offset already covers the parts of all superclasses, so adding this class's own size gives
  // the whole object.
  void* block = std::calloc(1, sizeof(object_header) + cl->cl_InstOffset + cl->cl_InstSize);
  if (block == nullptr) return nullptr;
  auto* header = static_cast<object_header*>(block);
  // Set before OM_NEW is sent, since a dispatcher may already call methods on the object, and
  // DoMethodA reads the class from here.
  header->o_Class = cl;
  auto* obj = reinterpret_cast<Object*>(header + 1);
  opSet message = {{OM_NEW}, tags, nullptr};
  // A class that refuses the object has undone its own part and its superclasses' parts.
  if (CoerceMethodA(cl, obj, reinterpret_cast<Msg>(&message)) == 0) {
    std::free(block);
    return nullptr;
  }
  // Counted only once created, so a refused object never keeps FreeClass from succeeding.
  ++cl->cl_ObjectCount;
  return obj;
}

Object* NewObject(IClass* cl, const char* class_id, tag_list tags) {
  return NewObjectA(cl, class_id, terminated_tags(tags).data());
}

void DisposeObject(Object* obj) {
  if (obj == nullptr) return;
  IClass* cl = OCLASS(obj);
  BoopsiMsg message = {OM_DISPOSE};
  // Dispatchers still use the instance data here, so the block is freed only afterwards.
  DoMethodA(obj, &message);
  --cl->cl_ObjectCount;
  std::free(header_of(obj));
}

IPTR SetAttrsA(Object* obj, const TagItem* tags) {
  opSet message = {{OM_SET}, tags, nullptr};
  return DoMethodA(obj, reinterpret_cast<Msg>(&message));
}

IPTR SetAttrs(Object* obj, tag_list tags) {
  return SetAttrsA(obj, terminated_tags(tags).data());
}

IPTR DoMethodA(Object* obj, Msg msg) {
  if (obj == nullptr) return 0;
  return CoerceMethodA(OCLASS(obj), obj, msg);
}

IPTR CoerceMethodA(IClass* cl, Object* obj, Msg msg) {
  if (cl == nullptr || obj == nullptr) return 0;
  return cl->cl_Dispatcher.h_Entry(cl, obj, msg);
}

// A dispatcher must pass the cl it was given, not OCLASS(obj): for an object of a subclass, that
// would lead back to the same dispatcher without end. Above the root, cl_Super is null and the
// result is 0.
IPTR DoSuperMethodA(IClass* cl, Object* obj, Msg msg) {
  if (cl == nullptr) return 0;
  return CoerceMethodA(cl->cl_Super, obj, msg);
}
