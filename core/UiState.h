#pragma once
// The dialog toolkit's state, held by the Terminal for the whole run: data only.
#include <string>

#include "core/FixedTable.h"

namespace kota {

// The list has room for 100 items from start-up; the host's list box gives it room for up to
// 1000 while it is built and shown.
inline constexpr int ListItemsCapacity = 100;
inline constexpr int ListItemsLargestRoom = 1000;

struct ListItems {
  FixedTable<std::string, ListItemsLargestRoom> items;
  int room = ListItemsCapacity;  // the most items the list takes now
  int width = 0;
  std::string title;
  int current = 0;
  // One line shown under the list and its buttons at the list's next opening (what the last
  // action could not do), then cleared; empty for none.
  std::string notice;
};

// The blocks saved under the press marker and under a dialog panel.
inline constexpr int MarkerSize = 9;
inline constexpr int PanelBlockWidth = 321;
inline constexpr int PanelBlockHeight = 211;

}  // namespace kota
