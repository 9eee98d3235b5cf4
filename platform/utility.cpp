// utility.library: walking, searching and writing tag lists.
#include "platform/utility.h"

const TagItem* NextTagItem(const TagItem** state) {
  for (const TagItem* tag = *state; tag != nullptr; ++tag) {
    // Ending the walk clears the cursor, so a further call returns null again instead of reading
    // beyond TAG_DONE.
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

IPTR GetTagData(Tag tag, IPTR default_value, const TagItem* tags) {
  for (const TagItem* state = tags; const TagItem* item = NextTagItem(&state);)
    if (item->ti_Tag == tag) return item->ti_Data;
  // A caller can't tell an absent tag from one that carries the default.
  return default_value;
}

std::vector<TagItem> terminated_tags(tag_list tags) {
  std::vector<TagItem> items;
  items.reserve(tags.size() + 1);
  for (const tag_entry& entry : tags) items.push_back(entry.item);
  // NextTagItem stops only here; an empty list still yields this one entry.
  items.push_back({TAG_DONE, 0});
  return items;
}
