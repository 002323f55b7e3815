/*
 * Shows earlier screen rows in place of the scrolling area while the view is open. Take turns
 * input into page moves, which set top_, and Row then builds each pixel row from that position.
 * Positions are absolute row counts, so rows scrolling away meanwhile don't shift the page. Row
 * keeps its drawn page and output buffer in mutable members, so a const call still writes shared
 * state.
 */
#include "platform/display/ScrollbackView.h"

#include <algorithm>
#include <cstring>

namespace kota::platform {

namespace {

constexpr size_t BandBytes = size_t{ScreenWidth} * CellHeight;

}  // namespace

bool ScrollbackView::Take(Input input, const Display& display) {
  switch (input) {
    case Input::PageUp:
      PageUp(display);
      return true;
    case Input::PageDown:
      PageDown(display);
      return true;
    case Input::Other:
      break;
  }
  if (!open_) return false;
  open_ = false;
  return true;
}

// Raises top_ to the oldest row still held, so a page left open never asks for rows before First.
uint64_t ScrollbackView::Top(const Display& display) const {
  return std::max(top_, display.History().First());
}

bool ScrollbackView::PageUp(const Display& display) {
  const Scrollback& history = display.History();
  if (display.IsTextMode() || history.Total() == 0) return false;
  // A closed view starts from Total, just past the newest row; near First the step shrinks, so
  // with 5 rows left it moves 5.
  const uint64_t from = open_ ? Top(display) : history.Total();
  top_ = from - std::min<uint64_t>(from - history.First(), PageRows);
  open_ = true;
  return true;
}

void ScrollbackView::PageDown(const Display& display) {
  if (!open_) return;
  const uint64_t next = Top(display) + PageRows;
  if (next >= display.History().Total()) {
    open_ = false;
    return;
  }
  top_ = next;
}

const uint8_t* ScrollbackView::Row(const Display& display, int y) const {
  if (y >= ScrollPixelRows) return display.Row(y);
  const Scrollback& history = display.History();
  const uint64_t top = Top(display);
  const uint64_t index = top + static_cast<uint64_t>(y / CellHeight);
  const uint8_t* row = nullptr;
  // With Total 100 and top 90, the page's text row 12 has index 102 and is the screen's row 2.
  if (index >= history.Total()) {
    row = display.Row(static_cast<int>(index - history.Total()) * CellHeight + y % CellHeight);
  } else {
    // Total is part of the check because a page reaching into the screen gains scrollback rows as
    // it grows.
    if (!drawnValid_ || drawnTop_ != top || drawnTotal_ != history.Total()) {
      if (drawn_ == nullptr) drawn_ = std::make_unique<uint8_t[]>(BandBytes * PageRows);
      for (uint64_t i = top; i < std::min(top + PageRows, history.Total()); ++i)
        history.DrawRow(i, drawn_.get() + (i - top) * BandBytes);
      drawnTop_ = top;
      drawnTotal_ = history.Total();
      drawnValid_ = true;
    }
    row = drawn_.get() + (index - top) * BandBytes +
          static_cast<size_t>(y % CellHeight) * ScreenWidth;
  }
  // Where the page lies among all the rows there are, the scrollback's and the screen's.
  const uint64_t all = static_cast<uint64_t>(history.Held()) + PageRows;
  const auto markTop = static_cast<int>((top - history.First()) * ScrollPixelRows / all);
  const int markHeight =
      std::max(MarkMinimumHeight, static_cast<int>(uint64_t{PageRows} * ScrollPixelRows / all));
  // The mark goes on a copy, keeping the drawn page unmarked; the next call overwrites the
  // returned row.
  std::memcpy(markedRow_, row, ScreenWidth);
  if (y >= markTop && y < markTop + markHeight) {
    std::fill(markedRow_ + ScreenWidth - MarkWidth, markedRow_ + ScreenWidth,
              static_cast<uint8_t>(MarkColour));
  }
  return markedRow_;
}

}  // namespace kota::platform
