// Group.mui: an area whose children are laid out top to bottom inside its frame. A group owns
// its children; their setup and cleanup follow its own.
#include <QBoxLayout>
#include <cstddef>
#include <vector>

#include "platform/mui_classes.h"
#include "platform/mui_parts.h"
#include "platform/mui_widgets.h"

namespace mui {

namespace {

// Pixels between a group's children.
constexpr int group_spacing = 4;

}  // namespace

// Setup runs from the superclass to the children and cleanup from the children to the superclass,
// so a child is only set up while the group's own area is. Zero from OM_NEW or MUIM_Setup means
// failure.
IPTR group_dispatcher(IClass* cl, Object* obj, Msg msg) {
  switch (msg->MethodID) {
    case OM_NEW: {
      const TagItem* tags = attribute_list(msg);
      std::vector<Object*> children;
      // The group takes over the tagged children even when creation fails: a refused object gets
      // no OM_DISPOSE, so they have to be disposed here.
      if (!tagged_children(tags, MUIA_Group_Child, children) || DoSuperMethodA(cl, obj, msg) == 0) {
        for (Object* child : children) MUI_DisposeObject(child);
        return 0;
      }
      auto* group = new group_state;
      part<group_state>(cl, obj) = group;
      group->children = children;
      area_state& area = area_of(obj);
      group->layout = new QBoxLayout(QBoxLayout::TopToBottom, area.widget);
      // The mad_sub values are totals of both sides, so the far margin is the rest: with
      // mad_addleft 2 and mad_subwidth 5 the right margin is 3.
      group->layout->setContentsMargins(area.data.mad_addleft, area.data.mad_addtop,
                                        area.data.mad_subwidth - area.data.mad_addleft,
                                        area.data.mad_subheight - area.data.mad_addtop);
      group->layout->setSpacing(group_spacing);
      group->layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
      for (Object* child : children) group->layout->addWidget(area_of(child).widget);
      return reinterpret_cast<IPTR>(obj);
    }
    case OM_DISPOSE: {
      group_state* group = part<group_state>(cl, obj);
      // Children go before the superclass's part, because Qt deletes child widgets along with
      // their parent widget.
      for (Object* child : group->children) MUI_DisposeObject(child);
      delete group;
      return DoSuperMethodA(cl, obj, msg);
    }
    case MUIM_Setup: {
      if (DoSuperMethodA(cl, obj, msg) == 0) return 0;
      const std::vector<Object*>& children = part<group_state>(cl, obj)->children;
      for (std::size_t i = 0; i < children.size(); ++i) {
        // On failure i is the child that refused, which gets no cleanup itself: if the third child
        // fails, i is 2 and the loop below cleans up children 1 and 0.
        if (DoMethodA(children[i], msg) != 0) continue;
        // Undo what was set up, in reverse.
        MUIP_Cleanup cleanup = {{MUIM_Cleanup}};
        while (i-- > 0) DoMethodA(children[i], reinterpret_cast<Msg>(&cleanup));
        DoSuperMethodA(cl, obj, reinterpret_cast<Msg>(&cleanup));
        return 0;
      }
      return TRUE;
    }
    case MUIM_Cleanup: {
      const std::vector<Object*>& children = part<group_state>(cl, obj)->children;
      for (auto it = children.rbegin(); it != children.rend(); ++it) DoMethodA(*it, msg);
      return DoSuperMethodA(cl, obj, msg);
    }
    default:
      return DoSuperMethodA(cl, obj, msg);
  }
}

}  // namespace mui
