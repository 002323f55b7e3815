#include "ui/ListDialog.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "platform/base/Ascii.h"
#include "platform/devices/Keyboard.h"
#include "platform/devices/MouseDriver.h"
#include "platform/display/Geometry.h"
#include "ui/FieldText.h"
#include "ui/GraphicsCursor.h"
#include "ui/Pointer.h"
#include "ui/UiContext.h"

namespace kota {

namespace {

using platform::CellHeight;
using platform::CellWidth;

constexpr int TitleColour = 15;
constexpr int FrameColour = 15;
constexpr int BarColour = 9;
constexpr int CaptionColour = 9;
constexpr int RowColour = 7;
constexpr int HighlightColour = 14;
constexpr int NoticeColour = 12;

constexpr int BarWidth = 16;        // the scroll bar, right of the frame
constexpr int ArrowBoxHeight = 14;  // each arrow's box at an end of the bar
constexpr int TitleBoxHeight = 14;
constexpr int ButtonTop = 8;  // button boxes, below the frame's bottom edge
constexpr int ButtonBottom = 36;
constexpr int CaptionRowsBelow = 2;  // captions on text row tr + rows + 2
constexpr int NoticeRowsBelow = 4;   // the caller's notice, on the first row below the buttons

constexpr char Escape = 27;
constexpr char CarriageReturn = 13;

struct Button {
  int flag;
  std::string_view caption;
  int a, b;  // box from x1 + a to x1 + b
  int c;     // caption at column col + c
  ListButton button;
};

// In drawing order; Topics, Index and Edit share the middle slot, and a click there answers
// for the first of them that the flags offer.
constexpr std::array<Button, 5> Buttons = {{
    {listflag::Quit, "Quit", 0, 64, 2, ListButton::Quit},
    {listflag::Topics, "Topics", 72, 136, 10, ListButton::Topics},
    {listflag::Reset, "Reset", 144, 208, 19, ListButton::Reset},
    {listflag::Index, "Index", 72, 136, 10, ListButton::Index},
    {listflag::Edit, " Edit", 72, 136, 10, ListButton::Edit},
}};

class ListRun {
 public:
  ListRun(UiContext& term, ListChoice& result, int& top, int& row, int flags)
      : term_(term),
        display_(term.machine.display),
        items_(term.listItems),
        g_(ListGeometryFor(term.listItems.width, term.listItems.items.Count())),
        result_(result),
        top_(top),
        row_(row),
        flags_(flags) {}

  void Run() {
    // The callers keep top and row within the list; the dialog still never shows an entry
    // that is not there.
    row_ = std::clamp(row_, 1, g_.rows);
    top_ = std::clamp(top_, 0, items_.items.Count() - g_.rows);
    DrawFrame();
    DrawRows();
    InputLoop();
  }

 private:
  void DrawFrame() {
    HidePointer(term_);
    display_.ClearScreen();
    const int w = g_.width;
    if (static_cast<int>(items_.title.size()) > w) items_.title.resize(static_cast<size_t>(w));
    display_.Locate(g_.tr, g_.col + (w - static_cast<int>(items_.title.size())) / 2 + 1);
    display_.SetColour(TitleColour);
    display_.Print(items_.title);

    const int x1 = g_.x1, x2 = g_.x2, y1 = g_.y1, y2 = g_.y2;
    display_.Box(x1, y1, x2, y2, FrameColour);
    display_.Box(x2, y1, x2 + BarWidth, y2, FrameColour);
    display_.FloodFill(x2 + 2, y1 + 2, BarColour, FrameColour);
    display_.Box(x1, y1 - TitleBoxHeight, x2, y1, FrameColour);

    DrawArrow(y1, +1);
    DrawArrow(y2, -1);

    for (const Button& button : Buttons) {
      if ((flags_ & button.flag) == 0) continue;
      display_.Box(x1 + button.a, y2 + ButtonTop, x1 + button.b, y2 + ButtonBottom, FrameColour);
      display_.Locate(g_.tr + g_.rows + CaptionRowsBelow, g_.col + button.c);
      display_.SetColour(CaptionColour);
      display_.Print(button.caption);
    }
    if (!items_.notice.empty()) {
      const std::string_view notice =
          std::string_view(items_.notice).substr(0, platform::TextColumns);
      display_.Locate(g_.tr + g_.rows + NoticeRowsBelow,
                      (platform::TextColumns - static_cast<int>(notice.size())) / 2 + 1);
      display_.SetColour(NoticeColour);
      display_.Print(notice);
      // Said once: the next list, the host's own too, opens without it.
      items_.notice.clear();
    }
    ShowPointer(term_);
  }

  // An arrow at one end of the scroll bar: a triangle pointing to the end at y (inwards is
  // the direction), and the line that closes its box.
  void DrawArrow(int y, int inwards) {
    const int x2 = g_.x2;
    const int tip = y + 2 * inwards, base = y + 10 * inwards;
    display_.Line(x2 + 8, tip, x2 + 11, base, FrameColour);
    display_.Line(x2 + 11, base, x2 + 5, base, FrameColour);
    display_.Line(x2 + 5, base, x2 + 8, tip, FrameColour);
    const int boxLine = y + ArrowBoxHeight * inwards;
    display_.Line(x2, boxLine, x2 + BarWidth - 1, boxLine, FrameColour);
  }

  void PrintEntry(int n) {
    const bool there = n >= 1 && n <= items_.items.Count();
    PrintPadded(display_, there ? std::string_view(items_.items[n]) : "", g_.width);
  }

  // Every visible row in the plain colour, then the highlight.
  void DrawRows() {
    HidePointer(term_);
    display_.SetColour(RowColour);
    for (int l = 1; l <= g_.rows; ++l) {
      const int n = top_ + l;
      display_.Locate(g_.tr + l, g_.col + 1);
      if (n <= items_.items.Count()) PrintEntry(n);
    }
    ShowPointer(term_);
    Select();
  }

  void DrawRow(int colour) {
    HidePointer(term_);
    display_.Locate(g_.tr + row_, g_.col + 1);
    display_.SetColour(colour);
    PrintEntry(top_ + row_);
    ShowPointer(term_);
  }

  void Select() {
    items_.current = top_ + row_;
    DrawRow(HighlightColour);
  }

  // One row up (direction -1) or down (+1), scrolling at the ends; repeated while a press on
  // an arrow is held past the marker's second.
  void Step(int direction) {
    for (;;) {
      const Press held = PressMarker(term_, mx_, my_);
      DrawRow(RowColour);
      const bool inside = direction < 0 ? row_ > 1 : row_ < g_.rows;
      const bool scrolls = direction < 0 ? top_ > 0 : top_ + row_ < items_.items.Count();
      if (inside) {
        row_ += direction;
      } else if (scrolls) {
        // A scroll redraws every row and goes back to the input loop, which repeats the step
        // only while the pointer is still on the arrow.
        top_ += direction;
        DrawRows();
        return;
      }
      // The highlight is shown at every row the repeat passes, not only where it stops.
      Select();
      if (held != Press::Held || (term_.machine.mouse.Read().buttons & platform::LeftButton) == 0) {
        return;
      }
    }
  }

  void EnterStep() { result_.entry = top_ + row_; }

  // True when the key ended the dialog.
  bool Key(uint8_t character) {
    const char key = platform::UpperCase(static_cast<char>(character));
    if ((flags_ & listflag::Quit) && character == Escape) {
      result_.button = ListButton::Quit;
      return true;
    }
    for (const Button& button : Buttons) {
      if ((flags_ & button.flag) != 0 && key == static_cast<char>(button.button)) {
        result_.button = button.button;
        return true;
      }
    }
    if (character == CarriageReturn) {
      EnterStep();
      return true;
    }
    return false;
  }

  // True when the press ended the dialog.
  bool LeftPress(int x, int y) {
    mx_ = x;
    my_ = y;
    const int x1 = g_.x1, x2 = g_.x2, y1 = g_.y1, y2 = g_.y2;
    if (x2 <= x && x <= x2 + BarWidth && y1 <= y && y <= y1 + ArrowBoxHeight) {
      Step(-1);
      return false;
    }
    if (x2 <= x && x <= x2 + BarWidth && y2 - ArrowBoxHeight <= y && y <= y2) {
      Step(+1);
      return false;
    }
    if (x1 <= x && x <= x2 && y1 <= y && y <= y2) {
      DrawRow(RowColour);
      row_ = std::min((y - y1) / CellHeight + 1, g_.rows);
      DrawRow(HighlightColour);
      ClickMarker(term_, x, y);
      EnterStep();
      return true;
    }
    if (y2 + ButtonTop <= y && y < y2 + ButtonBottom) {
      return PressButton(x, y);
    }
    return false;
  }

  bool PressButton(int x, int y) {
    auto on = [&](const Button& slot) { return g_.x1 + slot.a <= x && x <= g_.x1 + slot.b; };
    // The slots do not overlap; in the shared one Topics comes before Index and Edit.
    for (const Button& button : Buttons) {
      if ((flags_ & button.flag) == 0 || !on(button)) continue;
      ClickMarker(term_, x, y);
      result_.button = button.button;
      return true;
    }
    return false;
  }

  void InputLoop() {
    platform::Machine& machine = term_.machine;
    for (;;) {
      if (const std::optional<platform::Key> key = machine.keyboard.ReadKey()) {
        if (key->Extended()) {
          if (key->scan == platform::scan::Up) {
            Step(-1);
          } else if (key->scan == platform::scan::Down) {
            Step(+1);
          }
          continue;
        }
        if (Key(key->character)) return;
      }
      if (term_.mousePresent) {
        const platform::MouseState mouse = machine.mouse.Read();
        if ((mouse.buttons & platform::LeftButton) && LeftPress(mouse.x, mouse.y)) return;
      }
      term_.BackgroundPump();
    }
  }

  UiContext& term_;
  platform::Display& display_;
  ListItems& items_;
  const ListGeometry g_;
  ListChoice& result_;
  int& top_;
  int& row_;
  const int flags_;
  // Where the input loop last found the left button down; the Up and Down keys mark there.
  int mx_ = 0;
  int my_ = 0;
};

}  // namespace

ListGeometry ListGeometryFor(int width, int count) {
  ListGeometry g{};
  g.width = std::clamp(width, 0, ListWidthLimit);
  g.col = std::max((78 - g.width) / 2, 1);
  g.rows = std::min(ListVisibleRows, count);
  g.tr = (24 - g.rows) / 2;
  g.x1 = (g.col - 1) * CellWidth;
  g.x2 = g.x1 + (g.width + 2) * CellWidth;
  g.y1 = g.tr * CellHeight - 2;
  g.y2 = (g.tr + g.rows) * CellHeight;
  return g;
}

std::string ListChoice::Reply() const {
  if (button) return std::string(1, static_cast<char>(*button));
  if (entry == 0) return {};
  std::string reply = std::to_string(entry);
  reply += CarriageReturn;
  return reply;
}

ListChoice ListDialog(UiContext& term, int& top, int& row, int flags) {
  ListChoice choice;
  // Nothing to choose from: no caller opens an empty list, and the dialog would have no way
  // out but a button.
  if (term.listItems.items.Count() < 1) return choice;
  KeepGraphicsCursor keep(term.machine.display);
  ListRun(term, choice, top, row, flags).Run();
  return choice;
}

}  // namespace kota
