// Roving choice rows: the tab group and the radio group. Each is a horizontal
// Panel bound to the caller's option value, with one member per option; the
// group is the row's only keyboard stop and its arrows, Home and End move the
// value among the enabled members. A change reports Value_Changed (number =
// the option value) for the member first, then for the group.
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/element.h"
#include "ui/panel.h"

namespace ui {

// The members of a group in the order they were made, in the frame arena.
template <class Member>
struct Member_List {
  Member** data = nullptr;
  int64_t count = 0;
  int64_t capacity = 0;
};

struct Tab_Group;
struct Radio_Group;

struct Tab {
  Element element;  // struct_name "Tab"; never a keyboard stop itself
  std::string_view label;
  int64_t* value = nullptr;  // the group's value
  int64_t option = 0;
  Tab_Group* tab_group = nullptr;
};

struct Tab_Group {
  Panel panel;  // struct_name "Tab_Group"; horizontal, gap XS
  int64_t* value = nullptr;
  Member_List<Tab> options;
};

struct Radio {
  Element element;  // struct_name "Radio"; never a keyboard stop itself
  std::string_view label;
  int64_t* value = nullptr;  // the group's value
  int64_t option = 0;
  Radio_Group* group = nullptr;
};

struct Radio_Group {
  Panel panel;  // struct_name "Radio_Group"; horizontal, gap SM
  int64_t* value = nullptr;
  Member_List<Radio> options;
};

inline constexpr int64_t radio_circle_size = 18;

// The value is written during the dispatch, after the builder has returned:
// it must outlive the pass. An empty key or a nil value stops the program.
Tab_Group* tab_group_make(Element* parent, std::string_view key, int64_t* value);
// An empty key or an option the group already has stops the program.
Tab* tab_group_option_make(Tab_Group* group, std::string_view key, std::string_view label, int64_t option);

Radio_Group* radio_group_make(Element* parent, std::string_view key, int64_t* value);
// Also takes the radio's own Value_Changed left by the last dispatch; the
// group's stays for the caller.
void radio_group_option_make(Radio_Group* group, std::string_view key, std::string_view label, int64_t option);

}  // namespace ui
