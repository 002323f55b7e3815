#include "menus/BaudList.h"

#include <algorithm>

#include "menus/MenuContext.h"
#include "ui/ListDialog.h"

namespace kota {

namespace {

// A faster rate than any entry, recognised in hand-edited files but not offered.
constexpr int32_t UnofferedRate = 57600;

}  // namespace

std::string FormatNumber(int width, int64_t value) {
  if (width <= 0) return {};
  const uint64_t magnitude =
      value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  const auto w = static_cast<size_t>(width);
  if (digits.size() > w) return digits.substr(digits.size() - w);
  return std::string(w - digits.size(), ' ') + digits;
}

int BaudListPosition(int32_t rate, int previous) {
  const auto* found = std::find(BaudListRates.begin(), BaudListRates.end(), rate);
  if (found != BaudListRates.end()) return static_cast<int>(found - BaudListRates.begin());
  // The list never highlights a row it does not have: 57600 sits on the fastest rate offered,
  // and the rate changes only if the user picks an entry.
  if (rate == UnofferedRate) return static_cast<int>(BaudListRates.size()) - 1;
  return std::clamp(previous, 0, static_cast<int>(BaudListRates.size()) - 1);
}

void BaudList(MenuContext& term) {
  int& position = term.menu.baudListPosition;
  position = BaudListPosition(term.settings.baudRate, position);
  ListItems& list = term.listItems;
  list.items.Clear();
  for (const int32_t rate : BaudListRates) list.items.Add(FormatNumber(BaudListDigits, rate) + ' ');
  list.width = BaudListWidth;
  list.title = BaudListTitle;
  int top = 0;
  int row = position + 1;
  const int entry = ListDialog(term, top, row, 0).entry;
  if (entry >= 1 && entry <= static_cast<int>(BaudListRates.size()))
    term.settings.baudRate = BaudListRates[static_cast<size_t>(entry - 1)];
}

}  // namespace kota
