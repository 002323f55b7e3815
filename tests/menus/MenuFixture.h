#pragma once
// The whole terminal on the test machine (tests/core/CoreFixture.h) with helpers to open the
// main menu and pick its items as a user does.
#include <string>
#include <string_view>

#include "menus/MainMenu.h"
#include "platform/devices/Keyboard.h"
#include "tests/core/CoreFixture.h"
#include "ui/ListDialog.h"

namespace kota::test {

class MenuTest : public CoreTest {
 protected:
  static constexpr int Yellow = 14;
  static constexpr int Grey = 7;
  // The steps ran out with the program still running.
  static constexpr int Running = 0;
  // RunTerminal's answer when the program ended.
  static constexpr int Ended = -1;

  void ThenMenu() { ThenScan(platform::scan::F1); }
  // A click on entry n of the list on the screen.
  void ThenPick(int n) {
    Then([this, n] {
      const ListGeometry g = Geometry();
      tm.Mouse(g.x1 + 20, (g.tr + n - 1) * platform::CellHeight + 8, platform::LeftButton);
    });
    Then([this] { tm.Mouse(tm.machine.mouse.X(), tm.machine.mouse.Y(), 0); });
  }

  ListGeometry Geometry() const {
    return ListGeometryFor(term.listItems.width, term.listItems.items.Count());
  }
  // The text of entry n as the list on the screen shows it, in the colour.
  bool EntryIn(int n, std::string_view text, int colour) {
    const ListGeometry g = Geometry();
    std::string shown(text);
    shown.resize(static_cast<size_t>(g.width), ' ');
    return TextAt(g.tr + n, g.col + 1, shown, colour);
  }
  // The one highlighted entry of the list on the screen; 0 for none, -1 for several.
  int Highlighted() {
    int found = 0;
    for (int n = 1; n <= term.listItems.items.Count(); ++n) {
      if (!EntryIn(n, term.listItems.items[n], Yellow)) continue;
      if (found != 0) return -1;
      found = n;
    }
    return found;
  }
  // Row `row` (from 1) of the text-mode screen.
  std::string TextScreenRow(int row) {
    std::string text;
    for (const platform::TextCell& cell : display().Text().cells[static_cast<size_t>(row - 1)])
      text += static_cast<char>(cell.character);
    return text;
  }
  // Whether some row of the graphics screen begins with the text.
  bool SomeRowBegins(std::string_view text, int colour) {
    for (int row = 1; row <= 30; ++row) {
      if (TextAt(row, 1, text, colour)) return true;
    }
    return false;
  }
  // The line under the list and its buttons.
  bool NoticeShows(std::string_view text) {
    const ListGeometry g = Geometry();
    return TextAt(g.tr + g.rows + 4, (80 - static_cast<int>(text.size())) / 2 + 1, text, 12);
  }
};

}  // namespace kota::test
