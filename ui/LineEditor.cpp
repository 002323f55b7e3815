/*
 * Runs a blocking edit loop on the caller's string: each turn shows an inverted bar at the cursor,
 * waits for a key, takes the bar away and lets the key change the text or the position. The answer
 * to each key says whether the field is printed again, only the bar moves, or editing ends.
 * Changes go straight into the caller's string, so Esc keeps them just as CR does, and the caller
 * is not told which key ended the edit. Trailing spaces are trimmed on entry and the padding is
 * put back at the end.
 */
#include "ui/LineEditor.h"

#include <algorithm>
#include <optional>

#include "platform/base/Ascii.h"
#include "platform/devices/Keyboard.h"
#include "platform/display/Geometry.h"
#include "ui/FieldText.h"
#include "ui/UiContext.h"

namespace kota {

namespace {

using platform::CellHeight;
using platform::CellWidth;

constexpr uint8_t CarriageReturn = 13;
constexpr uint8_t Escape = 27;
constexpr uint8_t Backspace = 8;
constexpr uint8_t FirstTyped = 32;
constexpr uint8_t LastTyped = 127;

// The cursor bar: the cell's two lowest pixel lines in overwrite mode, its four lowest in
// insert mode, shown inverted.
constexpr int OverwriteBarHeight = 2;
constexpr int InsertBarHeight = 4;

// What an editing key leads to.
enum class Then { Redraw, Cursor, Finish };

class Edit {
 public:
  Edit(UiContext& term, std::string& text, int width, bool upper, bool masked)
      : display_(term.machine.display),
        keyboard_(term.machine.keyboard),
        text_(text),
        width_(std::max(width, 0)),
        upper_(upper),
        masked_(masked),
        startRow_(display_.CursorRow()),
        startColumn_(display_.CursorColumn()) {}

  void Run() {
    // Padding from an earlier edit would otherwise count as text and leave no room to type; a text
    // of spaces alone becomes empty.
    const size_t end = text_.find_last_not_of(' ');
    text_.resize(end == std::string::npos ? 0 : end + 1);
    // A text longer than the field would run past the frame; the field holds what fits.
    if (Length() > width_) text_.resize(static_cast<size_t>(width_));
    Then next = Then::Redraw;
    for (;;) {
      if (next == Then::Redraw) Redraw();
      ShowBar();
      const platform::Key key = WaitForKey();
      // The bar goes before the key is acted on: restoring it later would paste the old pixels
      // over a character just printed there.
      HideBar();
      next = Act(key);
      if (next == Then::Finish) break;
    }
    Finish();
  }

 private:
  int Length() const { return static_cast<int>(text_.size()); }

  void PrintShown(std::string_view text) {
    if (masked_) {
      PrintRepeated(display_, '*', static_cast<int>(text.size()));
    } else {
      display_.Print(text);
    }
  }

  void Redraw() {
    display_.Locate(startRow_, startColumn_);
    PrintShown(text_);
    PrintRepeated(display_, ' ', width_ - Length());
  }

  void ShowBar() {
    display_.Locate(startRow_, startColumn_ + position_ - 1);
    const int height = insert_ ? InsertBarHeight : OverwriteBarHeight;
    barX_ = (display_.CursorColumn() - 1) * CellWidth;
    barY_ = display_.CursorRow() * CellHeight - height;
    display_.SaveBlock(barX_, barY_, barX_ + CellWidth - 1, barY_ + height - 1, bar_);
    display_.PutBlock(barX_, barY_, bar_, platform::PutMode::Invert);
  }

  void HideBar() { display_.PutBlock(barX_, barY_, bar_, platform::PutMode::Replace); }

  platform::Key WaitForKey() {
    for (;;) {
      if (const std::optional<platform::Key> key = keyboard_.ReadKey()) return *key;
    }
  }

  // Prints the typed character at the cursor (which ShowBar put there) and moves on.
  Then Typed(char c) {
    const char shown = masked_ ? '*' : c;
    display_.Print(std::string_view(&shown, 1));
    ++position_;
    return Then::Cursor;
  }

  Then Act(const platform::Key& key) {
    if (key.Extended()) return ActExtended(key.scan);
    const uint8_t c = key.character;
    if (c == CarriageReturn || c == Escape) return Then::Finish;
    if (c == Backspace) {
      if (position_ == 1 || text_.empty()) return Then::Cursor;
      // The character before the cursor has index position_ - 2: at position 3 in "ABC" this
      // removes the B.
      text_.erase(static_cast<size_t>(position_ - 2), 1);
      --position_;
      return Then::Redraw;
    }
    if (c < FirstTyped || c > LastTyped) return Then::Cursor;
    const char typed = upper_ ? platform::UpperCase(static_cast<char>(c)) : static_cast<char>(c);
    // On an existing character, overwriting keeps the length and so works in a full field too;
    // inserting needs a free cell.
    if (position_ <= Length()) {
      if (!insert_) {
        text_[static_cast<size_t>(position_ - 1)] = typed;
        return Typed(typed);
      }
      if (Length() >= width_) return Then::Cursor;
      text_.insert(static_cast<size_t>(position_ - 1), 1, typed);
      ++position_;
      return Then::Redraw;
    }
    if (Length() >= width_) return Then::Cursor;
    text_ += typed;
    return Typed(typed);
  }

  Then ActExtended(uint8_t scan) {
    namespace s = platform::scan;
    switch (scan) {
      case s::CtrlLeft:
      case s::CtrlRight:
      case s::Up:
      case s::Down:
      case s::AltS:
      case s::AltC:
      case s::Home:
        return Then::Finish;
      case s::AltX:
        text_.clear();
        position_ = 1;
        return Then::Redraw;
      case s::AltE:
        // The character under the cursor goes too: at position 3, "ABCDE" becomes "AB".
        if (position_ <= Length()) text_.resize(static_cast<size_t>(position_ - 1));
        return Then::Redraw;
      case s::Insert:
        insert_ = !insert_;
        return Then::Cursor;
      case s::Delete:
        if (position_ <= Length()) text_.erase(static_cast<size_t>(position_ - 1), 1);
        return Then::Redraw;
      case s::AltB:
        // Removes what stands before the cursor; the character under it becomes the first.
        text_.erase(0, static_cast<size_t>(std::min(position_ - 1, Length())));
        position_ = 1;
        return Then::Redraw;
      case s::Left:
        if (position_ > 1) --position_;
        return Then::Cursor;
      case s::Right:
        // The cursor stays on the text or just after it, so that every cell the field shows
        // is a character of the text handed back.
        if (position_ < width_ && position_ <= Length()) ++position_;
        return Then::Cursor;
      case s::End:
        // In a full field this is the cell after the last one, where typing is refused but
        // Backspace still removes the last character.
        position_ = Length() + 1;
        return Then::Redraw;
      default:
        // Alt+H and every key the editor does not know: the cursor is shown again.
        return Then::Cursor;
    }
  }

  void Finish() {
    display_.Locate(startRow_, startColumn_);
    PrintRepeated(display_, ' ', width_);
    display_.Locate(startRow_, startColumn_);
    PrintShown(text_);
    // Padded only after printing, or a masked field would show asterisks for the padding as well.
    text_.resize(static_cast<size_t>(width_), ' ');
  }

  // Must stay declared before startRow_ and startColumn_, whose initialisers read the text cursor
  // through it.
  platform::Display& display_;
  platform::Keyboard& keyboard_;
  std::string& text_;
  const int width_;
  const bool upper_;
  const bool masked_;
  const int startRow_;
  const int startColumn_;
  // Counts from 1 and stays within 1 to Length() + 1; the character under the bar is
  // text_[position_ - 1], and at Length() + 1 typing appends.
  int position_ = 1;
  bool insert_ = false;
  // Sized for the taller insert bar, so that it holds either one.
  platform::Block bar_{CellWidth * InsertBarHeight};
  int barX_ = 0;
  int barY_ = 0;
};

}  // namespace

void LineEditor(UiContext& term, std::string& text, int width, bool upper, bool masked) {
  Edit(term, text, width, upper, masked).Run();
}

}  // namespace kota
