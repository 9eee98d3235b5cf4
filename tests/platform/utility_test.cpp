// utility.library: searching a tag list and writing one in place.
#include "platform/utility.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks tag lists from both sides: GetTagData looks tags up in an array laid out by hand, and
// terminated_tags builds a vector from pairs whose last item must be TAG_DONE.
constexpr Tag first_tag = TAG_USER + 1;
constexpr Tag second_tag = TAG_USER + 2;
constexpr Tag missing_tag = TAG_USER + 3;

TEST(tag_lists, get_tag_data_takes_the_first_live_entry_before_the_end) {
  // An ignored entry comes first and a third entry hides behind TAG_DONE.
  const TagItem tags[] = {{TAG_IGNORE, 0}, {first_tag, 11}, {second_tag, 22},
                          {first_tag, 33}, {TAG_DONE, 0},   {missing_tag, 44}};
  EXPECT_EQ(GetTagData(first_tag, 5, tags), 11u);
  EXPECT_EQ(GetTagData(second_tag, 5, tags), 22u);
  EXPECT_EQ(GetTagData(missing_tag, 5, tags), 5u);
  // The array does hold a TAG_IGNORE entry, with data 0; getting the default 5 shows that it is
  // skipped even when asked for.
  EXPECT_EQ(GetTagData(TAG_IGNORE, 5, tags), 5u);
  EXPECT_EQ(GetTagData(first_tag, 5, nullptr), 5u);
}

TEST(tag_lists, terminated_tags_keeps_the_entries_in_order_and_ends_the_list) {
  const std::vector<TagItem> items = terminated_tags({{second_tag, 2}, {first_tag, "text"}});
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].ti_Tag, second_tag);
  EXPECT_EQ(items[0].ti_Data, 2u);
  EXPECT_EQ(items[1].ti_Tag, first_tag);
  // The text went in as a pointer, so ti_Data is cast back before the characters are compared.
  EXPECT_STREQ(reinterpret_cast<const char*>(items[1].ti_Data), "text");
  EXPECT_EQ(items[2].ti_Tag, TAG_DONE);
  const std::vector<TagItem> empty = terminated_tags({});
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].ti_Tag, TAG_DONE);
}

}  // namespace
