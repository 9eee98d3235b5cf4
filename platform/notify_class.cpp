// Notify.mui: the root of the MUI classes, which keeps the notifications of an object and fires
// them when an attribute takes the value they wait for.
#include <vector>

#include "platform/mui_classes.h"
#include "platform/mui_parts.h"

namespace mui {

namespace {

void trigger_notifications(Object* obj, const TagItem* tags) {
  for (const TagItem* state = tags; const TagItem* item = NextTagItem(&state);) {
    // A notification's method may add notifications; work on a copy.
    const std::vector<notification> current = notify_of(obj).notifications;
    for (const notification& n : current)
      if (n.attribute == item->ti_Tag && n.value == item->ti_Data) n.method(n.target);
  }
}

}  // namespace

IPTR notify_dispatcher(IClass* cl, Object* obj, Msg msg) {
  switch (msg->MethodID) {
    case OM_NEW:
      if (DoSuperMethodA(cl, obj, msg) == 0) return 0;
      part<notify_state>(cl, obj) = new notify_state;
      return reinterpret_cast<IPTR>(obj);
    case OM_DISPOSE:
      delete part<notify_state>(cl, obj);
      return DoSuperMethodA(cl, obj, msg);
    case OM_SET:
      trigger_notifications(obj, attribute_list(msg));
      return DoSuperMethodA(cl, obj, msg);
    case MUIM_Notify: {
      const auto* notify = reinterpret_cast<const MUIP_Notify*>(msg);
      notify_of(obj).notifications.push_back(
          {notify->TrigAttr, notify->TrigVal, notify->DestObj, *notify->FollowMethod});
      return 0;
    }
    default:
      return DoSuperMethodA(cl, obj, msg);
  }
}

}  // namespace mui
