#include "menus/MainMenu.h"

#include "menus/CaptureFile.h"
#include "protocol/InbandDownload.h"

namespace kota {

Next MainMenu(Terminal&) {
  // The menu's list of operations comes with the list dialog; until then it goes straight back
  // to the terminal. Items 5 and 6 return DownloadMenu(term) and UploadMenu(term) (Transfers.h).
  return Next::LoopTop;
}

void QuitToDos(Terminal& term) {
  if (!term.capture.captureName.empty()) CloseCaptureFile(term);
  if (term.download.size != 0) CloseInbandDownload(term);
  // Closing removes the receive handler; DTR stays as it is, so the modem keeps its line.
  if (term.serial.IsOpen()) term.serial.ClosePort();
}

}  // namespace kota
