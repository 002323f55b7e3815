#pragma once
// The dialog toolkit's state, held by the Terminal for the whole run: data only.
#include <string>

#include "core/FixedTable.h"

namespace kota {

inline constexpr int ListItemsCapacity = 100;

struct ListItems {
  FixedTable<std::string, ListItemsCapacity> items;
  int width = 0;
  std::string title;
  int current = 0;
};

// The blocks saved under the press marker and under a dialog panel.
inline constexpr int MarkerSize = 9;
inline constexpr int PanelBlockWidth = 321;
inline constexpr int PanelBlockHeight = 211;

}  // namespace kota
