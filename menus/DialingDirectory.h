#pragma once
#include <string>
#include <string_view>

#include "menus/Dialer.h"
#include "menus/MenuContext.h"

namespace kota {

inline constexpr std::string_view DirectoryTitle = "Dialing Directory";
// The list shows the number, the name and phone fields and the start of the rate field.
inline constexpr int DirectoryWidth = 60;
inline constexpr int DirectoryNumberWidth = 2;

// Line i of the list (1 to 99): the number right-aligned in two characters, ". ", and entry i,
// or 60 blanks for a position above the count.
std::string DirectoryLine(const Directory& directory, int i);

// Item 4 of the main menu: the 99 lines of the directory with Quit and Edit, always opened at
// its top. Q leaves for the main menu, E edits the highlighted entry and shows the list again,
// a chosen line is dialled.
DialEnd DialingDirectory(MenuContext& term);

}  // namespace kota
