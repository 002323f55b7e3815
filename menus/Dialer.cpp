#include "menus/Dialer.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "platform/devices/Clock.h"
#include "platform/devices/Keyboard.h"
#include "platform/devices/MouseDriver.h"
#include "platform/display/Geometry.h"
#include "platform/machine/ModemTalk.h"
#include "protocol/InbandDownload.h"
#include "ui/DialogPanel.h"
#include "ui/Pointer.h"
#include "ui/YesNoDialog.h"

namespace kota {

namespace {

constexpr char CarriageReturn = 13;
constexpr char LineFeed = 10;
constexpr char Backspace = 8;
constexpr uint8_t Escape = 27;
// The text layer's byte that moves the cursor one column left (Display::Print).
constexpr char CursorLeft = 29;
constexpr uint16_t StopButtons = platform::LeftButton | platform::RightButton;

// The clock, rounded to a whole second.
int32_t ClockSeconds(MenuContext& term) {
  return static_cast<int32_t>(std::lround(term.machine.clock.Now()));
}

std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string_view TrimTrailingBlanks(std::string_view text) {
  const size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

// The left or right button is down; true once it has been let go again. The press that stopped
// the dial is not the terminal's to see again: held on, the loop would take a right button for
// Enter and send it.
bool StopPressed(MenuContext& term) {
  platform::Machine& machine = term.machine;
  if (!term.mousePresent || (machine.mouse.Read().buttons & StopButtons) == 0) return false;
  while (machine.mouse.Read().buttons & StopButtons) {
  }
  return true;
}

// The user asked to stop: a key, or the left or right button.
bool StopAsked(MenuContext& term) {
  return term.machine.keyboard.ReadKey() || StopPressed(term);
}

// A byte taken from the receive buffer is input the program has reacted to, as a byte drawn on
// the screen is: a machine that waits for the program to be idle waits for it to finish.
int16_t TakeByte(MenuContext& term) {
  term.machine.bus.Activity();
  return term.serial.ReadByte();
}

enum class ModemSays : uint8_t {
  Line,     // a whole line
  Talk,     // the start of a line the modem shows the user (ModemTalkMark)
  Stopped,  // nothing: the user stopped the dial
};

// Collects the modem's next line, or as much of it as shows the modem turning to the user.
ModemSays ReadModemLine(MenuContext& term, std::string& line) {
  line.clear();
  for (;;) {
    if (StopAsked(term)) return ModemSays::Stopped;
    if (!term.serial.DataWaiting()) continue;
    // The modem's bytes are the dialer's alone: neither the screen nor the capture sees them.
    const char c = static_cast<char>(TakeByte(term));
    if (c == CarriageReturn) {
      if (!line.empty()) return ModemSays::Line;
    } else if (c != LineFeed) {
      line += c;
      if (line == platform::ModemTalkMark) return ModemSays::Talk;
      if (line.size() >= ModemLineLimit) return ModemSays::Line;
    }
  }
}

// Back to the terminal: its text goes on in the host's colour rather than the last one the
// dialogs printed in.
void LeaveDial(MenuContext& term) {
  term.machine.display.SetColour(term.emulator.textColour);
  ShowPointer(term);
}

// Waits up to seconds for the carrier to drop; true when it has.
bool CarrierGone(MenuContext& term, int seconds) {
  const int32_t noted = ClockSeconds(term);
  while (term.serial.CarrierDetect()) {
    if (platform::SecondsElapsed(noted, ClockSeconds(term)) >= seconds) return false;
  }
  return true;
}

// Asks before a dial would end the call that is up; true to hang up. The name goes on the
// question's line when the panel holds it, else on the line under it.
bool HangUpToDial(MenuContext& term, std::string_view name) {
  std::string question(DialOverCallQuestion);
  const std::string named = question + ' ' + std::string(name) + '?';
  if (named.size() <= static_cast<size_t>(PanelLastColumn - PanelFirstColumn + 1))
    return AskYesNo(term, named);
  return AskYesNo(term, question, std::string(name) + '?');
}

// The login this dial arms when it connects.
struct DialLogin {
  std::string userNumber;
  std::string password;
};

// The modem reported the connection in line.
DialEnd Connected(MenuContext& term, const std::string& line, const DialLogin& login) {
  platform::Display& display = term.machine.display;
  if (term.settings.sound != 0) term.machine.speaker.Beep();
  display.ClearScreen();
  display.PrintLine(line);
  // The login belongs to the call this dial made, and is answered again on it.
  term.loginUserNumber = login.userNumber;
  term.loginPassword = login.password;
  term.loginReplySent = false;
  LeaveDial(term);
  return DialEnd::TerminalLoop;
}

// The modem turns to the user before the call can go on (a host key to accept, a password):
// the dial panel gives way to the whole screen, where the modem's lines show as they come and
// the user's keys go to the modem. The dial ends with the modem's next result line: on at the
// connection, or back at the terminal with the conversation left on the screen, since dialling
// again would only ask again. Escape or a mouse button stops the dial.
DialEnd Converse(MenuContext& term, std::string& line, const DialLogin& login) {
  platform::Display& display = term.machine.display;
  platform::Machine& machine = term.machine;
  CloseDialogPanel(term, PanelKind::Standard);
  display.ClearScreen();
  display.Print(line);
  for (;;) {
    if (const std::optional<platform::Key> key = machine.keyboard.ReadKey()) {
      if (key->Extended()) continue;
      term.serial.SendString(std::string(1, static_cast<char>(key->character)));
      // Escape gives the call up (the modem hears it too), so the keyboard alone can always
      // end a dial, whatever the modem does.
      if (key->character == Escape) {
        LeaveDial(term);
        return DialEnd::TerminalLoop;
      }
      continue;
    }
    if (StopPressed(term)) {
      LeaveDial(term);
      return DialEnd::TerminalLoop;
    }
    if (!term.serial.DataWaiting()) continue;
    const char c = static_cast<char>(TakeByte(term));
    if (c == CarriageReturn) {
      if (line.empty()) continue;
      if (line.compare(0, ConnectText.size(), ConnectText) == 0) {
        return Connected(term, line, login);
      }
      display.PrintLine({});
      if (line.compare(0, platform::ModemTalkMark.size(), platform::ModemTalkMark) != 0) {
        LeaveDial(term);
        return DialEnd::TerminalLoop;
      }
      line.clear();
    } else if (c == Backspace) {
      if (!line.empty()) {
        line.pop_back();
        display.Print(std::string_view(&CursorLeft, 1));
      }
    } else if (c != LineFeed && line.size() < ModemLineLimit) {
      line += c;
      display.Print(std::string_view(&c, 1));
    }
  }
}

}  // namespace

bool CallUp(MenuContext& term) {
  return term.callLent || (term.serial.IsOpen() && term.serial.CarrierDetect());
}

void ForgetCall(MenuContext& term) {
  term.loginReplySent = false;
  // The login belonged to the call that is gone; whatever answers next is not that host.
  term.loginUserNumber.clear();
  term.loginPassword.clear();
  // A download cut off by the lost line keeps what it has received so far.
  if (term.download.size != 0) CloseInbandDownload(term);
  // A call typed by hand goes at the Configuration's rate again.
  if (term.portAtEntryRate) {
    term.portAtEntryRate = false;
    if (term.serial.IsOpen()) term.serial.SetRate(term.settings.baudRate);
  }
}

void HangUp(MenuContext& term) {
  SerialPort& serial = term.serial;
  serial.SetDtr(false);
  WaitSeconds(term, DtrDropSeconds);
  const bool dropped = CarrierGone(term, HangUpLimitSeconds);
  serial.SetDtr(true);
  if (!dropped) {
    // A modem set to ignore DTR still hangs up on its own command.
    WaitSeconds(term, EscapeGuardSeconds);
    serial.SendString(EscapeSequence);
    WaitSeconds(term, EscapeGuardSeconds);
    serial.SendString(HangUpCommand);
    CarrierGone(term, HangUpLimitSeconds);
  }
  // The host's last bytes and the modem's answers are the hang-up's, not the next call's.
  DrainReceive(term);
  ForgetCall(term);
}

void WaitSeconds(MenuContext& term, int n) {
  const int32_t noted = ClockSeconds(term);
  while (platform::SecondsElapsed(noted, ClockSeconds(term)) < n) {
  }
}

void DrainReceive(MenuContext& term) {
  const int32_t noted = ClockSeconds(term);
  // Measured across midnight too: a line that keeps sending through midnight would otherwise
  // never let the drain end.
  while (term.serial.DataWaiting() &&
         platform::SecondsElapsed(noted, ClockSeconds(term)) < DrainLimitSeconds) {
    TakeByte(term);
  }
}

DialEnd Dialer(MenuContext& term, int n) {
  if (n < 1 || n > term.directory.Count()) return DialEnd::MainMenu;
  const DirectoryEntry& entry = term.directory[n];
  const std::string phone(TrimBlanks(entry.Phone()));
  if (phone.empty()) return DialEnd::MainMenu;
  // The login this dial would arm, as the entry stores it, blanks included. It waits here until
  // the modem reports the connection this dial made.
  const DialLogin login{std::string(entry.UserNumber()), std::string(entry.Password())};
  const std::string name(TrimTrailingBlanks(entry.Name()));

  const bool hangUp = CallUp(term);
  if (hangUp && !HangUpToDial(term, name)) return DialEnd::Directory;
  // The first screen's hint on how to call a host has done its work.
  term.dialHintRetired = true;

  platform::Display& display = term.machine.display;
  HidePointer(term);
  display.ClearScreen();
  OpenDialogPanel(term, PanelKind::Standard);
  const int column = std::max((platform::TextColumns - static_cast<int>(name.size())) / 2, 1);
  display.Locate(DialNameRow, column);
  display.Print(name);
  display.Locate(DialPhoneRow, column);
  display.Print(phone);
  if (hangUp) {
    // The attempt's line says what the wait is for; the first attempt prints over it.
    display.Locate(DialAttemptRow, column);
    display.Print(HangingUpText);
    HangUp(term);
  }
  // The modem makes the call at the port's rate: the entry's, else (none, or one the UART
  // cannot make) the Configuration's.
  if (term.extraSettings.lineSpeed) {
    const int32_t rate = entry.BaudRate();
    term.serial.SetRate(UsableBaudRate(rate) ? rate : term.settings.baudRate);
    term.portAtEntryRate = true;
  }

  std::string command;
  command.reserve(DialCommand.size() + phone.size() + 1);
  command.append(DialCommand).append(phone).push_back(CarriageReturn);
  std::string line;
  line.reserve(ModemLineLimit);
  size_t shownLength = 0;
  for (int attempt = 1;; ++attempt) {
    display.Locate(DialAttemptRow, column);
    display.Print(std::string(AttemptText) + ' ' + std::to_string(attempt) + "   ");
    display.Locate(DialLineRow, column);
    term.serial.SendString(command);
    WaitSeconds(term, DialSettleSeconds);
    DrainReceive(term);
    const ModemSays said = ReadModemLine(term, line);
    if (said == ModemSays::Stopped) {
      CloseDialogPanel(term, PanelKind::Standard);
      LeaveDial(term);
      return DialEnd::TerminalLoop;
    }
    if (said == ModemSays::Talk) return Converse(term, line, login);
    display.Print(line);
    // A shorter line than the last one leaves none of the last one's tail beside it.
    if (line.size() < shownLength) display.Print(std::string(shownLength - line.size(), ' '));
    display.PrintLine({});
    shownLength = line.size();
    if (line.compare(0, ConnectText.size(), ConnectText) == 0) {
      CloseDialogPanel(term, PanelKind::Standard);
      return Connected(term, line, login);
    }
    WaitSeconds(term, RedialSeconds);
  }
}

}  // namespace kota
