#pragma once
#include <algorithm>
#include <string_view>

#include "platform/display/Display.h"

namespace kota {

// Prints `count` spaces, or with c = '*' asterisks, from the text cursor on, without building a
// string.
inline void PrintRepeated(platform::Display& display, char c, int count) {
  static constexpr std::string_view Spaces =
      "                                                                                ";
  static constexpr std::string_view Stars =
      "********************************************************************************";
  const std::string_view run = c == '*' ? Stars : Spaces;
  while (count > 0) {
    const int n = std::min(count, static_cast<int>(run.size()));
    display.Print(run.substr(0, static_cast<size_t>(n)));
    count -= n;
  }
}

// Prints the text cut or padded with spaces to exactly `width` cells.
inline void PrintPadded(platform::Display& display, std::string_view text, int width) {
  const size_t shown = std::min(text.size(), static_cast<size_t>(std::max(width, 0)));
  display.Print(text.substr(0, shown));
  PrintRepeated(display, ' ', width - static_cast<int>(shown));
}

}  // namespace kota
