#pragma once
// What the frontends show over the picture without the program knowing: the user's look back
// at the scrollback, and a question of the frontend's own (a paste of many lines) on the last
// text row. The screen beneath is the program's and never changes for them.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/display/Display.h"
#include "platform/display/ScrollbackView.h"

namespace kota::platform {

// A question over the last text row, in the terminal's colours, until it is answered.
class QuestionLine {
 public:
  static constexpr int Row = TextRows;
  static constexpr int Foreground = 14;
  static constexpr int Background = 0;

  // The question's text in code page 437, cut to the row.
  void Ask(std::string_view text) { text_.assign(text.substr(0, TextColumns)); }
  void Close() { text_.clear(); }
  bool IsOpen() const { return !text_.empty(); }
  // Pixel row y of the question's text row.
  const uint8_t* PixelRow(int y) const;

 private:
  std::string text_;
  mutable uint8_t row_[ScreenWidth] = {};
};

struct Overlays {
  ScrollbackView scrollback;
  QuestionLine question;
};

// The pixel row the user sees: the overlays' while they are open, else the display's.
inline const uint8_t* ShownRow(const Display& display, const Overlays* overlays, int y) {
  if (overlays == nullptr) return display.Row(y);
  if (overlays->question.IsOpen() && y / CellHeight == QuestionLine::Row - 1) {
    return overlays->question.PixelRow(y);
  }
  return overlays->scrollback.IsOpen() ? overlays->scrollback.Row(display, y) : display.Row(y);
}

}  // namespace kota::platform
