// utility.library: walking tag lists.
#include "platform/utility.h"

const TagItem* NextTagItem(const TagItem** state) {
  for (const TagItem* tag = *state; tag != nullptr; ++tag) {
    if (tag->ti_Tag == TAG_DONE) {
      *state = nullptr;
      return nullptr;
    }
    if (tag->ti_Tag != TAG_IGNORE) {
      *state = tag + 1;
      return tag;
    }
  }
  return nullptr;
}
