#pragma once
#include <string_view>

namespace kota {

struct ProtocolContext;
struct WordList;

// The host's list box. Each command takes the packet text from its code byte on.

// "newlistbox": capacity (brought to 50..1000), button flags and title; an empty list.
void NewListBoxCommand(ProtocolContext& term, std::string_view packet, const WordList& args);
// "addlistbox": one item, its colour pairs removed. Dropped when the box is full, or when the
// item array has no room left for it.
void AddListBoxCommand(ProtocolContext& term, std::string_view packet);
// "selectlistbox": the list in the ListDialog and its result to the host; nothing for an empty
// list. The items are discarded afterwards.
void SelectListBoxCommand(ProtocolContext& term);

// Removes every colour pair (byte 3 and the byte after it, whatever it is) from the text; a
// byte 3 at the very end goes alone.
void RemoveColourPairs(std::string& text);

}  // namespace kota
