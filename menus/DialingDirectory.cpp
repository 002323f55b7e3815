/*
 * Loops between showing the list and acting on the choice: an edit always returns to the list,
 * while Quit or a dial may leave it.
 */
#include "menus/DialingDirectory.h"

#include "menus/BaudList.h"
#include "menus/EditEntry.h"
#include "ui/ListDialog.h"

namespace kota {

namespace {

constexpr int DirectoryFlags = listflag::Quit | listflag::Edit;

void FillDirectory(MenuContext& term, std::string_view notice) {
  ListItems& list = term.listItems;
  list.items.Clear();
  // Refilled on every round, since other menus fill the same list and an edit changes lines.
  for (int i = 1; i <= DirectoryCapacity; ++i) list.items.Add(DirectoryLine(term.directory, i));
  list.width = DirectoryWidth;
  list.title = DirectoryTitle;
  list.notice = notice;
}

}  // namespace

std::string DirectoryLine(const Directory& directory, int i) {
  // Entry 7 starts " 7. " and entry 42 "42. ", so the names line up.
  std::string line = FormatNumber(DirectoryNumberWidth, i) + ". ";
  if (i <= directory.Count()) {
    line += directory[i].line;
  } else {
    line.append(DirectoryWidth, ' ');
  }
  return line;
}

DialEnd DialingDirectory(MenuContext& term) {
  std::string notice;
  for (;;) {
    FillDirectory(term, notice);
    // Cleared once handed over, so a failed write is reported on one showing only.
    notice.clear();
    int top = 0;
    int row = 1;
    const ListChoice choice = ListDialog(term, top, row, DirectoryFlags);
    if (choice.button == ListButton::Quit) return DialEnd::MainMenu;
    if (choice.button == ListButton::Edit) {
      if (!EditEntry(term, term.listItems.current)) notice = DirectoryWriteNotice;
      continue;
    }
    if (const DialEnd end = Dialer(term, choice.entry); end != DialEnd::Directory) return end;
  }
}

}  // namespace kota
