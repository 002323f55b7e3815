#include "menus/MainMenu.h"

#include <cstdlib>
#include <string>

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

enum MenuItem : int {
  ShellItem = 1,
  CaptureItem,
  ConfigurationItem,
  DirectoryItem,
  DownloadItem,
  UploadItem,
  QuitItem,
};

void FillMainMenu(MenuContext& term, const std::string& notice) {
  ListItems& list = term.listItems;
  list.items.Clear();
  list.items.Add(std::string(MainMenuShell));
  std::string capture(MainMenuCapture);
  capture += term.capture.captureName.empty() ? MainMenuCaptureOff : MainMenuCaptureOn;
  list.items.Add(capture);
  for (const std::string_view item :
       {MainMenuConfiguration, MainMenuDirectory, MainMenuDownload, MainMenuUpload, MainMenuQuit}) {
    list.items.Add(std::string(item));
  }
  list.width = MainMenuWidth;
  list.title = MainMenuTitle;
  list.notice = notice;
}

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

}  // namespace

int ChoiceNumber(const std::string& result) {
  return std::atoi(result.c_str());
}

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
    std::string result;
    ListDialog(term, result, menu.top, menu.row, listflag::Quit);
    if (result == "Q") {
      // The list dialog cleared the screen; the terminal's picture is not restored. The host's
      // text goes on in its own colour, not in the last one the menu printed in.
      HidePointer(term);
      term.machine.display.ClearScreen();
      term.machine.display.SetColour(term.emulator.textColour);
      ShowPointer(term);
      return Next::LoopTop;
    }
    switch (ChoiceNumber(result)) {
      case ShellItem:
        ShellToDos(term);
        break;
      case CaptureItem:
        notice = ToggleCapture(term);
        break;
      case ConfigurationItem:
        return ConfigurationDialog(term);
      case DirectoryItem:
        // A dial ends at the top of the loop; leaving the directory without one comes back
        // to this menu.
        if (DialingDirectory(term) == DialEnd::TerminalLoop) return Next::LoopTop;
        break;
      case DownloadItem:
        return DownloadMenu(term);
      case UploadItem:
        return UploadMenu(term);
      case QuitItem:
        // The same question as the window's close: a call is not dropped by a slip of the key.
        if (CallUp(term) && !AskYesNo(term, CloseQuestion)) break;
        EndInOrder(term);
        return Next::Quit;
      default:
        break;
    }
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
