#include "protocol/ListBoxes.h"

#include <algorithm>
#include <string>

#include "core/HostBytes.h"
#include "protocol/PacketFields.h"
#include "protocol/ProtocolContext.h"
#include "protocol/WordList.h"
#include "ui/ListDialog.h"

namespace kota {

namespace {

constexpr int CapacityWord = 1;
constexpr int FlagsWord = 2;
constexpr int TitlePosition = 6;
constexpr int ItemPosition = 2;

}  // namespace

void RemoveColourPairs(std::string& text) {
  size_t out = 0;
  for (size_t in = 0; in < text.size(); ++in) {
    if (static_cast<uint8_t>(text[in]) == ColourCodeByte) {
      ++in;  // the colour byte goes with it
      continue;
    }
    text[out++] = text[in];
  }
  text.resize(out);
}

void NewListBoxCommand(ProtocolContext& term, std::string_view packet, const WordList& args) {
  ListItems& items = term.listItems;
  items.items.Clear();
  items.width = 0;
  term.listBox.capacity =
      std::clamp(static_cast<int>(args[CapacityWord]), ListBoxCapacityMin, ListBoxCapacityMax);
  term.listBox.buttonFlags = args[FlagsWord];
  items.title = PacketTail(packet, TitlePosition);
  items.room = term.listBox.capacity;
}

void AddListBoxCommand(ProtocolContext& term, std::string_view packet) {
  ListItems& items = term.listItems;
  const int count = items.items.Count();
  if (count >= term.listBox.capacity) return;
  // After a list has been shown it is back to room for 100 items while the count and the
  // capacity stay: an item that would land beyond the room is dropped like one beyond the
  // capacity.
  if (count >= items.room) return;
  std::string* item = items.items.Add();
  if (item == nullptr) return;
  *item = PacketTail(packet, ItemPosition);
  RemoveColourPairs(*item);
  items.width = std::max(items.width, static_cast<int>(item->size()));
}

void SelectListBoxCommand(ProtocolContext& term) {
  ListItems& items = term.listItems;
  if (items.items.Count() == 0) return;
  int top = 0;
  int row = 1;
  SendForHost(term, ListDialog(term, top, row, term.listBox.buttonFlags).Reply());
  // The items are discarded; their count stays, and the list has its first room again.
  for (std::string& item : items.items) item.clear();
  items.room = ListItemsCapacity;
}

}  // namespace kota
