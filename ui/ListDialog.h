#pragma once
#include <optional>
#include <string>

namespace kota {

struct UiContext;

// The buttons a list dialog offers; all other bits are ignored. Topics, Index and Edit share
// the middle slot.
namespace listflag {
inline constexpr int Quit = 1;
inline constexpr int Topics = 2;
inline constexpr int Reset = 4;
inline constexpr int Index = 8;
inline constexpr int Edit = 0x4000;
}  // namespace listflag

// The buttons by the letters that stand for them: their keys, and what the host's list box
// is sent for them.
enum class ListButton : char { Quit = 'Q', Topics = 'T', Reset = 'R', Index = 'I', Edit = 'E' };

// What ended a list dialog: the chosen entry, or a button (its key, Esc for Quit, or a click).
struct ListChoice {
  int entry = 0;  // from 1; 0 when a button ended the dialog
  std::optional<ListButton> button;

  // The host's reply text: the entry's number in decimal digits followed by CR, or the
  // button's letter; empty when the dialog had nothing to choose from.
  std::string Reply() const;
};

// At most this many entries are visible at once; longer lists scroll.
inline constexpr int ListVisibleRows = 22;
// The widest list whose frame, scroll bar and buttons fit on the 640-pixel screen; a wider
// list is shown with its entries and title cut to this width.
inline constexpr int ListWidthLimit = 75;

// Where everything of a list dialog lies, from its width and entry count: text rows and
// columns from 1, pixel edges inclusive.
struct ListGeometry {
  int width;  // the width shown, at most ListWidthLimit
  int col;    // frame column; entries on columns col + 1 to col + width
  int rows;   // visible rows
  int tr;     // title row; entries on rows tr + 1 to tr + rows
  int x1, x2, y1, y2;
};
ListGeometry ListGeometryFor(int width, int count);

// The one chooser: clears the screen, shows term.listItems under its title with a scroll bar
// and the buttons of `flags`, and waits for a choice: an entry or a button. `top` (entries
// above the first visible row) and `row` (the highlighted visible row, from 1) are kept in
// place, so a caller that opens the dialog again finds it as the user left it. The pointer is
// shown on entry and on return; the dialog's drawing stays on the screen. Keeps an in-band
// download going while it waits.
ListChoice ListDialog(UiContext& term, int& top, int& row, int flags);

}  // namespace kota
