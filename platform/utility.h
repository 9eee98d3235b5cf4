// utility.library: tag lists, the attribute lists of object creation and attribute changes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <vector>

using Tag = std::uint32_t;

// One entry of a tag list. A list ends with TAG_DONE; TAG_IGNORE entries are skipped.
struct TagItem {
  Tag ti_Tag;
  std::uintptr_t ti_Data;
};

inline constexpr Tag TAG_DONE = 0;
inline constexpr Tag TAG_END = TAG_DONE;
inline constexpr Tag TAG_IGNORE = 1;
inline constexpr Tag TAG_USER = 0x80000000u;

// A pointer-sized value as methods and tag lists carry it.
using IPTR = std::uintptr_t;

// Any value a tag or method argument may carry, as IPTR: pointers by address, integers and
// enumerations by value (negative ones sign-extended), bool as 0 or 1.
template <typename T>
inline IPTR to_iptr(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<IPTR>(value);
  } else if constexpr (std::is_null_pointer_v<T>) {
    return 0;
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<IPTR>(static_cast<std::underlying_type_t<T>>(value));
  } else {
    static_assert(std::is_integral_v<T>, "a tag value is a pointer or an integer");
    return static_cast<IPTR>(value);
  }
}

// One entry of a tag list written in place, as in {{MUIA_Window_Title, "Glowpeek"}}.
struct tag_entry {
  TagItem item;
  template <typename T>
  tag_entry(Tag tag, T data) : item{tag, to_iptr(data)} {}
};

using tag_list = std::initializer_list<tag_entry>;

// The next entry of a TAG_DONE-terminated list at *state that is not TAG_IGNORE, or null at
// the end; *state moves past it. A null list is empty.
const TagItem* NextTagItem(const TagItem** state);
// The data of the first entry of the list with this tag, or default_value.
IPTR GetTagData(Tag tag, IPTR default_value, const TagItem* tags);

// A list written in place as the functions ending in A take it: its entries, then TAG_DONE.
std::vector<TagItem> terminated_tags(tag_list tags);
