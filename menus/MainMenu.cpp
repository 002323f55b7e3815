#include "menus/MainMenu.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "menus/CaptureFile.h"
#include "menus/ConfigurationDialog.h"
#include "menus/Dialer.h"
#include "menus/DialingDirectory.h"
#include "menus/ShellToDos.h"
#include "menus/Transfers.h"
#include "protocol/InbandDownload.h"
#include "ui/ListDialog.h"
#include "ui/Pointer.h"
#include "ui/YesNoDialog.h"

namespace kota {

namespace {

// Flips capture; what went wrong, for the line under the menu, or nothing.
std::string ToggleCapture(MenuContext& term) {
  if (!term.capture.captureName.empty()) {
    return CloseCaptureFile(term) ? std::string() : std::string(CaptureWriteNotice);
  }
  switch (OpenCaptureFile(term)) {
    case CaptureOpen::Opened:
      return {};
    case CaptureOpen::NotAFile:
      return std::string(CaptureNotAFileNotice);
    case CaptureOpen::Failed:
      break;
  }
  return std::string(CaptureOpenNotice);
}

// What an item does: the way the menu is left, or nothing to show the menu again; `notice` is
// what the next showing says under the list.
using MenuAction = std::optional<Next> (*)(MenuContext& term, std::string& notice);

std::optional<Next> ShellItem(MenuContext& term, std::string&) {
  ShellToDos(term);
  return std::nullopt;
}

std::string_view CaptureState(const MenuContext& term) {
  return term.capture.captureName.empty() ? "OFF)" : "ON)";
}

std::optional<Next> CaptureItem(MenuContext& term, std::string& notice) {
  notice = ToggleCapture(term);
  return std::nullopt;
}

std::optional<Next> ConfigurationItem(MenuContext& term, std::string&) {
  return ConfigurationDialog(term);
}

std::optional<Next> DirectoryItem(MenuContext& term, std::string&) {
  // A dial ends at the top of the loop; leaving the directory without one comes back to this
  // menu.
  if (DialingDirectory(term) == DialEnd::TerminalLoop) return Next::LoopTop;
  return std::nullopt;
}

std::optional<Next> DownloadItem(MenuContext& term, std::string&) {
  return DownloadMenu(term);
}

std::optional<Next> UploadItem(MenuContext& term, std::string&) {
  return UploadMenu(term);
}

std::optional<Next> QuitItem(MenuContext& term, std::string&) {
  // The same question as the window's close: a call is not dropped by a slip of the key.
  if (CallUp(term) && !AskYesNo(term, CloseQuestion)) return std::nullopt;
  EndInOrder(term);
  return Next::Quit;
}

struct MainMenuItem {
  std::string_view label;
  // The end of the item's text, from the terminal's state; nullptr for an item that has none.
  std::string_view (*state)(const MenuContext& term);
  MenuAction action;
};

// Entry 1 first.
constexpr auto MainMenuItems = std::to_array<MainMenuItem>({
    {"Shell to DOS", nullptr, ShellItem},
    {"Capture File (", CaptureState, CaptureItem},
    {"Configuration", nullptr, ConfigurationItem},
    {"Dialing Directory", nullptr, DirectoryItem},
    {"Download Files", nullptr, DownloadItem},
    {"Upload Files", nullptr, UploadItem},
    {"Quit to DOS", nullptr, QuitItem},
});

void FillMainMenu(MenuContext& term, const std::string& notice) {
  ListItems& list = term.listItems;
  list.items.Clear();
  for (const MainMenuItem& item : MainMenuItems) {
    std::string text(item.label);
    if (item.state != nullptr) text += item.state(term);
    list.items.Add(std::move(text));
  }
  list.width = MainMenuWidth;
  list.title = MainMenuTitle;
  list.notice = notice;
}

}  // namespace

Next MainMenu(MenuContext& term) {
  MenuState& menu = term.menu;
  menu.top = 0;
  menu.row = 1;
  std::string notice;
  for (;;) {
    // A piece of capture the terminal could not write turned capture off on the way.
    if (term.capture.writeFailed) {
      term.capture.writeFailed = false;
      notice = CaptureWriteNotice;
    }
    FillMainMenu(term, notice);
    notice.clear();
    const ListChoice choice = ListDialog(term, menu.top, menu.row, listflag::Quit);
    if (choice.button == ListButton::Quit) {
      // The list dialog cleared the screen; the terminal's picture is not restored. The host's
      // text goes on in its own colour, not in the last one the menu printed in.
      HidePointer(term);
      term.machine.display.ClearScreen();
      term.machine.display.SetColour(term.emulator.textColour);
      ShowPointer(term);
      return Next::LoopTop;
    }
    if (choice.entry < 1 || choice.entry > static_cast<int>(MainMenuItems.size())) continue;
    const MainMenuItem& item = MainMenuItems[static_cast<size_t>(choice.entry - 1)];
    if (const std::optional<Next> next = item.action(term, notice)) return *next;
  }
}

void QuitToDos(MenuContext& term) {
  if (!term.capture.captureName.empty()) CloseCaptureFile(term);
  if (term.download.size != 0) CloseInbandDownload(term);
  // Closing removes the receive handler; DTR stays as it is, so the modem keeps its line.
  if (term.serial.IsOpen()) term.serial.ClosePort();
}

void EndInOrder(MenuContext& term) {
  if (CallUp(term)) term.serial.SetDtr(false);
  QuitToDos(term);
}

bool QuitRequested(MenuContext& term, platform::QuitReason reason) {
  if (reason == platform::QuitReason::Close && CallUp(term) &&
      !AskYesNoOverAnything(term, CloseQuestion))
    return false;
  EndInOrder(term);
  return true;
}

}  // namespace kota
