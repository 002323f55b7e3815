#include "menus/Transfers.h"

#include <array>

#include "core/HostBytes.h"
#include "platform/base/ScopeExit.h"
#include "platform/console/CommandInterpreter.h"
#include "ui/InputDialog.h"
#include "ui/ListDialog.h"
#include "ui/Pointer.h"

namespace kota {
namespace {

struct Protocol {
  std::string_view text;
  std::string_view prompt;  // empty: no file name asked
  std::string_view argument;
};

inline constexpr int ProtocolCount = 5;
inline constexpr int ProtocolListWidth = 24;
inline constexpr int FileNameWidth = 32;

// There is no receive argument of its own for Xmodem 1k and no send argument for Ymodem G:
// they run the same command lines as their neighbours.
inline constexpr std::array<Protocol, ProtocolCount> Downloads = {{
    {"Xmodem", "Xmodem Recv File", "-XR "},
    {"Xmodem 1k", "Xmodem 1k Recv File", "-XR "},
    {"Ymodem", "", "-YR .\\"},
    {"Ymodem G", "", "-GR .\\"},
    {"Zmodem", "", "-ZR .\\"},
}};
inline constexpr std::array<Protocol, ProtocolCount> Uploads = {{
    {"Xmodem CRC", "Xmodem Send File", "-XS "},
    {"Xmodem 1k", "Xmodem 1k Send File", "-KS "},
    {"Ymodem", "Ymodem Send File", "-YS "},
    {"Ymodem G", "Ymodem G Send File", "-YS "},
    {"Zmodem", "Zmodem Send File", "-ZS "},
}};
inline constexpr std::string_view DownloadTitle = "Download Via";
inline constexpr std::string_view UploadTitle = "Upload Via";

// Shows a protocol list; the chosen item (1..5), or 0 for Quit.
int ChooseProtocol(MenuContext& term, const std::array<Protocol, ProtocolCount>& table,
                   std::string_view title) {
  ListItems& list = term.listItems;
  list.items.Clear();
  for (const Protocol& p : table) list.items.Add(std::string(p.text));
  list.width = ProtocolListWidth;
  list.title = title;
  int top = 0, row = 1;
  const int item = ListDialog(term, top, row, listflag::Quit).entry;
  return item >= 1 && item <= ProtocolCount ? item : 0;
}

// The prompt for a file name, starting from the shared name; the name without trailing blanks.
std::string AskFileName(MenuContext& term, std::string_view caption) {
  InputDialog(term, term.transferFileName, caption, FileNameWidth, true, false);
  std::string& name = term.transferFileName;
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

Next EndOfMenu(MenuContext& term) {
  HidePointer(term);
  term.machine.display.ClearScreen();
  // The host's text goes on in its own colour, not in the last one the menus printed in.
  term.machine.display.SetColour(term.emulator.textColour);
  ShowPointer(term);
  return Next::LoopTop;
}

}  // namespace

std::vector<std::string> TransferCommandLine(const Settings& settings, std::string_view argument) {
  std::vector<std::string> words = {"QTX", std::to_string(settings.port), "/S"};
  if (settings.flowControl != 0) words.emplace_back("/F");
  if (settings.sound != 0) words.emplace_back("/Z");
  // The argument's letters, then everything after its blank as one word.
  const size_t blank = argument.find(' ');
  words.emplace_back(argument.substr(0, blank));
  if (blank != std::string_view::npos) words.emplace_back(argument.substr(blank + 1));
  return words;
}

void TransferLauncher(MenuContext& term, std::string_view argument) {
  platform::Machine& machine = term.machine;
  platform::Display& display = machine.display;
  HidePointer(term);
  display.TextMode();
  display.ClearScreen();
  // The closed port's carrier cannot be read while the program has the line: whether a call is
  // up (for the window's close) is what it was when the program took it.
  term.callLent = term.serial.CarrierDetect();
  const platform::ScopeExit returned([&term] { term.callLent = false; });
  term.serial.ClosePort();
  const int status = machine.interpreter.RunProgram(TransferCommandLine(term.settings, argument));
  if (status == -1) {
    // Nothing ran: say so, and leave the line readable for a moment.
    display.Locate(1, 1);
    display.PrintLine(TransferNotStarted);
    const double start = machine.clock.Now();
    while (!machine.keyboard.ReadKey()) {
      if (platform::SecondsElapsed(start, machine.clock.Now()) >= TransferNoticeSeconds) break;
    }
  }
  const PortAddress port = PortTable(term.settings.port);
  term.serial.OpenPort(port.base, port.irq, term.settings.flowControl);
  display.GraphicsMode();
  ShowPointer(term);
}

namespace {

constexpr size_t ZmodemItem = ProtocolCount - 1;

// Runs the transfer for the argument from the host's screen, and puts that screen back.
void TransferOverHostScreen(MenuContext& term, std::string_view argument) {
  platform::Display& display = term.machine.display;
  HidePointer(term);
  display.SaveBlock(0, 0, platform::ScreenWidth - 1, platform::ScreenHeight - 1, term.hostScreen);
  const platform::PaletteTable palette = display.Palette();
  const int row = display.CursorRow(), column = display.CursorColumn();
  ShowPointer(term);
  TransferLauncher(term, argument);
  HidePointer(term);
  for (size_t i = 0; i < palette.size(); ++i) {
    const platform::Rgb6& c = palette[i];
    display.SetPaletteEntry(static_cast<int>(i), c.red + 256 * c.green + 65536 * c.blue);
  }
  display.PutBlock(0, 0, term.hostScreen, platform::PutMode::Replace);
  display.Locate(row, column);
  display.SetColour(term.emulator.textColour);
  ShowPointer(term);
}

}  // namespace

void ZmodemDownloadStartedByHost(MenuContext& term) {
  TransferOverHostScreen(term, Downloads[ZmodemItem].argument);
}

void ZmodemUploadStartedByHost(MenuContext& term) {
  term.transferFileName.clear();
  const Protocol& zmodem = Uploads[ZmodemItem];
  if (const std::string name = AskFileName(term, zmodem.prompt); !name.empty()) {
    TransferOverHostScreen(term, std::string(zmodem.argument) + name);
  } else {
    term.serial.SendString(CancelTransfer);
  }
}

Next DownloadMenu(MenuContext& term) {
  const int item = ChooseProtocol(term, Downloads, DownloadTitle);
  if (item != 0) {
    const Protocol& p = Downloads[static_cast<size_t>(item - 1)];
    if (p.prompt.empty()) {
      TransferLauncher(term, p.argument);
    } else if (const std::string name = AskFileName(term, p.prompt); !name.empty()) {
      TransferLauncher(term, std::string(p.argument) + name);
    }
  }
  return EndOfMenu(term);
}

Next UploadMenu(MenuContext& term) {
  const int item = ChooseProtocol(term, Uploads, UploadTitle);
  term.transferFileName.clear();
  if (item != 0) {
    const Protocol& p = Uploads[static_cast<size_t>(item - 1)];
    if (const std::string name = AskFileName(term, p.prompt); !name.empty())
      TransferLauncher(term, std::string(p.argument) + name);
  }
  return EndOfMenu(term);
}

}  // namespace kota
