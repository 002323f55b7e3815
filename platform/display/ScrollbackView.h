#pragma once
// The user's look back at what scrolled away: while it is open, the frontends show rows of the
// scrollback in place of the scrolling area (the last text row stays the screen's), a page at
// a time, with a thin mark of where in the scrollback the page is. The program goes on beneath
// it and never knows: what it draws meanwhile is on the screen when the view closes, and the
// view stays on the rows it shows while more scroll away.
#include <cstdint>
#include <memory>

#include "platform/display/Display.h"

namespace kota::platform {

// The keys that open and move the view; the terminal gives neither to a host command.
// (Shift+PgUp and Shift+PgDn; the mouse wheel does the same.)
class ScrollbackView {
 public:
  static constexpr int PageRows = ScrollRows;
  // The position mark: a bar this wide at the right edge of the scrolling area, this short at
  // the least.
  static constexpr int MarkWidth = 3;
  static constexpr int MarkMinimumHeight = 6;
  static constexpr int MarkColour = 15;

  // What the user's input means to the view: the keys (or wheel notches) that move it, and any
  // other key or click.
  enum class Input { PageUp, PageDown, Other };
  // Acts on the input; true when the view takes it, so the program never sees it: the two
  // keys always, and anything else while the view is open (it closes the view).
  bool Take(Input input, const Display& display);

  bool IsOpen() const { return open_; }
  // One page further back, opening the view; false (nothing done) when there is nothing to
  // look back at: no row has scrolled away yet, or the display shows its character screen.
  bool PageUp(const Display& display);
  // One page nearer the screen; from the page next to it the view closes.
  void PageDown(const Display& display);
  void Close() { open_ = false; }

  // Pixel row y (0..ScreenHeight-1) of the picture as the user sees it while the view is open.
  const uint8_t* Row(const Display& display, int y) const;

 private:
  // The first row shown, counted as Scrollback::Total counts; rows from Total on are the
  // screen's own.
  uint64_t Top(const Display& display) const;

  bool open_ = false;
  uint64_t top_ = 0;
  // The page's rows of the scrollback, drawn once for the page shown.
  mutable std::unique_ptr<uint8_t[]> drawn_;
  mutable uint64_t drawnTop_ = 0;
  mutable uint64_t drawnTotal_ = 0;
  mutable bool drawnValid_ = false;
  mutable uint8_t markedRow_[ScreenWidth] = {};
};

}  // namespace kota::platform
