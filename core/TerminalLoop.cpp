#include "core/TerminalLoop.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <span>

#include "core/PlainText.h"
#include "core/ScreenEmulator.h"
#include "core/StartUp.h"
#include "menus/Dialer.h"
#include "menus/MainMenu.h"
#include "menus/Transfers.h"
#include "platform/base/ScopeExit.h"
#include "platform/devices/Keyboard.h"
#include "platform/devices/MouseDriver.h"
#include "platform/display/Geometry.h"
#include "protocol/InbandDownload.h"
#include "protocol/PacketCollector.h"
#include "ui/GraphicsCursor.h"
#include "ui/Pointer.h"

namespace kota {

namespace {

using platform::Key;
using platform::MouseState;

constexpr char Enter = 13;
// The rest of a Zmodem request header whose start has come is waited for this long: at 300 bps
// the whole start takes a fifth of a second.
constexpr double ZmodemHeaderWaitSeconds = 0.5;

void SendByte(Terminal& term, uint8_t b) {
  const char c = static_cast<char>(b);
  term.serial.SendString(std::string_view(&c, 1));
}

void DrawCarrierLamp(Terminal& term, bool carrier) {
  KeepGraphicsCursor keep(term.machine.display);
  term.machine.display.Circle(LampX, LampY, LampRadius,
                              carrier ? CarrierOnColour : CarrierOffColour);
}

// The activity pixel, drawn for every received byte; the host's graphics cursor stays put.
void DrawActivityPixel(platform::Display& display, int colour) {
  display.IndicatorPoint(LampX, LampY, colour);
}

void ShowTextCursor(Terminal& term) {
  platform::Display& display = term.machine.display;
  TextCursor& cursor = term.textCursor;
  cursor.x = (display.CursorColumn() - 1) * platform::CellWidth;
  cursor.y = display.CursorRow() * platform::CellHeight - TextCursorHeight;
  display.SaveBlock(cursor.x, cursor.y, cursor.x + TextCursorWidth - 1,
                    cursor.y + TextCursorHeight - 1, cursor.saved);
  display.PutBlock(cursor.x, cursor.y, cursor.saved, platform::PutMode::Invert);
  cursor.shown = true;
}

void HideTextCursor(Terminal& term) {
  TextCursor& cursor = term.textCursor;
  if (!cursor.shown) return;
  term.machine.display.PutBlock(cursor.x, cursor.y, cursor.saved, platform::PutMode::Replace);
  cursor.shown = false;
}

bool InIconSpot(const IconSpotEntry& spot, int x, int y) {
  return spot.x <= x && x <= spot.x + IconSize - 1 && spot.y <= y && y <= spot.y + IconSize - 1;
}

bool InTextSpot(const TextSpotEntry& spot, int x, int y) {
  return spot.x1 <= x && x <= spot.x2 && spot.y1 <= y && y <= spot.y2;
}

// Mouse handling of one reading; true when it opens the main menu.
bool HandleMouse(Terminal& term, const MouseState& mouse) {
  const uint16_t buttons = mouse.buttons;
  if (buttons & platform::MiddleButton) return false;
  const bool left = buttons & platform::LeftButton;
  const bool right = buttons & platform::RightButton;
  if (left && right) {
    ClickMarker(term, mouse.x, mouse.y);
    HideTextCursor(term);
    return true;
  }
  if (right) {
    SendByte(term, Enter);
    ClickMarker(term, mouse.x, mouse.y);
  } else if (left) {
    for (const IconSpotEntry& spot : term.iconSpots) {
      if (InIconSpot(spot, mouse.x, mouse.y)) {
        SendByte(term, static_cast<uint8_t>(spot.key));
        break;
      }
    }
    for (const TextSpotEntry& spot : term.textSpots) {
      if (InTextSpot(spot, mouse.x, mouse.y)) {
        term.serial.SendString(spot.text);
        break;
      }
    }
    ClickMarker(term, mouse.x, mouse.y);
  }
  return false;
}

// Key handling; the next step of the loop.
Next HandleKey(Terminal& term, const Key& key) {
  HideTextCursor(term);
  if (!key.Extended()) {
    SendByte(term, key.character);
    return Next::LoopTop;
  }
  switch (key.scan) {
    case platform::scan::Up:
      term.serial.SendString(CursorUpKeys);
      break;
    case platform::scan::Down:
      term.serial.SendString(CursorDownKeys);
      break;
    case platform::scan::Right:
      term.serial.SendString(CursorRightKeys);
      break;
    case platform::scan::Left:
      term.serial.SendString(CursorLeftKeys);
      break;
    case platform::scan::F1:
      return MainMenu(term);
    default:
      break;
  }
  return Next::LoopTop;
}

// Looks at keyboard and mouse in a row that would find nothing and run no hook, with bytes
// printed before each: neither has anything for the loop, and the polls would run no hook.
uint32_t QuietLooks(Terminal& term) {
  platform::Machine& machine = term.machine;
  if (!machine.keyboard.Empty()) return 0;
  const platform::MouseDriver& mouse = machine.mouse;
  if (term.MousePresent && mouse.Installed() &&
      (mouse.ChangePending() || (mouse.Buttons() & (platform::LeftButton | platform::RightButton))))
    return 0;
  return machine.bus.BusyGroupsBeforeHook(term.MousePresent ? 2 : 1);
}

// What so many of those looks do (at most QuietLooks): the polls' accounting.
void PassQuietLooks(Terminal& term, uint32_t looks) {
  term.machine.bus.PassBusyGroups(looks, term.MousePresent ? 2 : 1);
}

// The receive burst's own counters (see ReceivePhase).
struct BurstCounters {
  int activityColour;
  int byteCounter;
};

// How many of the bytes at the end of run could begin a Zmodem request header: a prefix of its
// start that the run stops with.
size_t HeaderStartAtEnd(std::span<const uint8_t> run) {
  const size_t longest = std::min(run.size(), ZmodemHeaderStart.size());
  for (size_t n = longest; n > 0; --n) {
    if (std::equal(run.end() - static_cast<std::ptrdiff_t>(n), run.end(),
                   ZmodemHeaderStart.begin()))
      return n;
  }
  return 0;
}

// Plain text is taken from the ring a run at a time, with one boundary for the run instead of
// four for each byte: nothing can look at the screen or the ring in between. A run goes up to
// the next look at keyboard and mouse, or on past looks that would find nothing and run no
// hook, to the end of the row (bench_ReceivePathBench shows it). The bytes taken since the last
// look within the run, 0 when the ring's next byte is not plain text; moreWaiting is set when
// the ring is known to hold more.
size_t PlainRun(Terminal& term, BurstCounters& counters, bool& moreWaiting) {
  platform::Display& display = term.machine.display;
  const std::span<const uint8_t> readable = term.serial.Readable();
  const auto toLook =
      static_cast<size_t>(std::clamp(BurstLookEvery - counters.byteCounter, 0, BurstLookEvery));
  size_t most = std::min(readable.size(), toLook);
  if (readable.size() > toLook) {
    const int room = platform::TextColumns - display.CursorColumn();
    if (room > static_cast<int>(toLook)) {
      most = std::min({readable.size(), static_cast<size_t>(room),
                       toLook + size_t{BurstLookEvery} * QuietLooks(term)});
    }
  }
  std::array<uint8_t, platform::TextColumns> run;
  size_t taken = PlainPrefix(readable.data(), most, run.data());
  // Two stars just before a Zmodem escape may begin a request header: they wait for the look
  // at it (ZmodemRequestAhead), so a header the terminal takes is never shown.
  if (term.extraSettings.zmodemAutostart && taken >= 2 && taken < readable.size() &&
      readable[taken] == ZmodemEscapeByte && run[taken - 1] == '*' && run[taken - 2] == '*')
    taken -= 2;
  // The same for stars the ring ends with, when the rest of a header may still be on its way.
  if (term.extraSettings.zmodemAutostart && term.extraSettings.lineSpeed &&
      taken == readable.size())
    taken -= HeaderStartAtEnd({run.data(), taken});
  if (taken == 0) return 0;
  // Taken before anything else: an interrupt at the next boundary may fill the slots.
  term.serial.Skip(taken);
  moreWaiting = taken < readable.size();
  // The looks that fall within the run; the one at its end, if any, is the loop's own.
  const size_t looks = taken > toLook ? (taken - toLook - 1) / BurstLookEvery + 1 : 0;
  size_t printed = 0;
  if (looks != 0) {
    printed = toLook + (looks - 1) * BurstLookEvery;
    display.PrintWithIndicator({run.data(), printed}, LampX, LampY, counters.activityColour);
    PassQuietLooks(term, static_cast<uint32_t>(looks));
    counters.byteCounter = 0;
  }
  display.PrintWithIndicator({run.data() + printed, taken - printed}, LampX, LampY,
                             counters.activityColour + static_cast<int>(printed));
  // The colour stays within 0..15, so the wrap is a mask.
  counters.activityColour =
      (counters.activityColour + static_cast<int>(taken)) & (platform::Colours - 1);
  return taken - printed;
}

// The Zmodem request header the ring begins with, if the host's sz or rz is starting a
// transfer and the terminal is to start its side by itself: the frame type's second digit.
std::optional<char> ZmodemRequestAhead(Terminal& term) {
  if (!term.extraSettings.zmodemAutostart) return std::nullopt;
  const std::span<const uint8_t> readable = term.serial.Readable();
  const size_t length = ZmodemHeaderStart.size();
  if (readable.size() <= length || readable[0] != ZmodemHeaderStart[0]) return std::nullopt;
  if (!std::equal(ZmodemHeaderStart.begin(), ZmodemHeaderStart.end(), readable.begin()))
    return std::nullopt;
  const auto type = static_cast<char>(readable[length]);
  if (type != ZmodemSenderRequest && type != ZmodemReceiverRequest) return std::nullopt;
  // The header is taken as far as it has arrived: the rest of its hex digits, its CR, its line
  // feed (with the high bit, as sz sends it) and its XON. The transfer program on the line
  // answers what was taken: a receiver announces itself, a sender asks again.
  size_t taken = length + 1;
  for (int digit = 0;
       digit < ZmodemHeaderDigits && taken < readable.size() && std::isxdigit(readable[taken]) != 0;
       ++digit)
    ++taken;
  for (const uint8_t end : ZmodemHeaderEnd) {
    if (taken < readable.size() && readable[taken] == end) ++taken;
  }
  term.serial.Skip(taken);
  term.zmodemHeaderWait = {};
  return type;
}

// With the line's own speed a request header arrives a few bytes at a time: while the ring
// holds only the start of one, the loop waits for the rest, up to ZmodemHeaderWaitSeconds of
// the clock, before it shows those bytes as text.
bool HeaderStartWaiting(Terminal& term) {
  if (!term.extraSettings.zmodemAutostart || !term.extraSettings.lineSpeed) return false;
  const std::span<const uint8_t> readable = term.serial.Readable();
  Terminal::HeaderWait& wait = term.zmodemHeaderWait;
  if (readable.empty() || readable.size() > ZmodemHeaderStart.size() ||
      HeaderStartAtEnd(readable) != readable.size()) {
    wait = {};
    return false;
  }
  if (wait.over) return false;
  const double now = term.machine.clock.Now();
  if (!wait.since) wait.since = now;
  wait.over = platform::SecondsElapsed(*wait.since, now) >= ZmodemHeaderWaitSeconds;
  return !wait.over;
}

// How a receive phase ended.
struct Burst {
  enum class End {
    Drained,  // the buffer is empty: on to the top of the loop
    Key,      // a key came in between: key handling
    Mouse,    // a click came in between and was handled: on with the look for data
    Menu,     // a click opened the main menu
    Zmodem,   // the host started a Zmodem transfer: the terminal starts its side
  };
  End end = End::Drained;
  Key key{};
  char zmodemRequest = 0;
};

// The first screen's hint on how to call a host goes with the first byte a host sends: on the
// row the host's text never reaches it would otherwise stay for the whole session.
void RetireDialHint(Terminal& term) {
  term.dialHintRetired = true;
  platform::Display& display = term.machine.display;
  const int row = display.CursorRow();
  const int column = display.CursorColumn();
  display.Locate(BannerDialHintRow, 1);
  display.Print(std::string(BannerDialHint.size(), ' '));
  display.Locate(row, column);
}

Burst ReceivePhase(Terminal& term) {
  platform::Machine& machine = term.machine;
  SerialPort& serial = term.serial;
  HideTextCursor(term);
  HidePointer(term);
  if (!term.dialHintRetired) [[unlikely]]
    RetireDialHint(term);
  // The activity colour and the byte counter are the loop's alone: they are kept here for the
  // burst and written back whenever it ends, by a halt of the machine too.
  BurstCounters counters{term.activityColour, term.byteCounter};
  const platform::ScopeExit writeBack([&term, &counters] {
    term.activityColour = counters.activityColour;
    term.byteCounter = counters.byteCounter;
  });
  // Printing plain text changes nothing that InPlainText looks at, and neither does a look at
  // the keyboard and the mouse, so it is looked at again only after other bytes.
  bool plainText = InPlainText(term);
  for (;;) {
    if (plainText) {
      if (const std::optional<char> request = ZmodemRequestAhead(term)) {
        ShowPointer(term);
        return Burst{Burst::End::Zmodem, {}, *request};
      }
      if (HeaderStartWaiting(term)) break;
    }
    // Whether the ring is known to hold more, so that the look for data at the end can be left out.
    bool moreWaiting = false;
    size_t taken = plainText ? PlainRun(term, counters, moreWaiting) : 0;
    if (taken == 0) {
      const auto b = static_cast<uint8_t>(serial.ReadByte());
      counters.activityColour = (counters.activityColour + 1) & (platform::Colours - 1);
      if (b == LoginRequestByte && !term.loginReplySent) [[unlikely]] {
        serial.SendString(LoginReply(term));
        term.loginReplySent = true;
      }
      DrawActivityPixel(machine.display, counters.activityColour);
      if (PlainTextBytes[b] && plainText) {
        machine.display.PrintCharacter(b);
      } else if (b == PacketStartByte && !term.emulator.colourCodePending) [[unlikely]] {
        ShowPointer(term);
        CollectPacket(term, CollectMode::Full);
        HidePointer(term);
        plainText = InPlainText(term);
      } else {
        ScreenEmulator(term, b);
        plainText = InPlainText(term);
      }
      taken = 1;
    }
    counters.byteCounter += static_cast<int>(taken);
    if (counters.byteCounter >= BurstLookEvery) {
      counters.byteCounter = 0;
      if (const std::optional<Key> key = machine.keyboard.ReadKey()) {
        ShowPointer(term);
        return Burst{Burst::End::Key, *key};
      }
      if (term.MousePresent &&
          (machine.mouse.Read().buttons & (platform::LeftButton | platform::RightButton))) {
        ShowPointer(term);
        const bool menu = HandleMouse(term, machine.mouse.Read());
        return Burst{menu ? Burst::End::Menu : Burst::End::Mouse, {}};
      }
    }
    if (!moreWaiting && !serial.DataWaiting()) {
      // The start of a header waited for, if any, has been taken.
      term.zmodemHeaderWait = {};
      break;
    }
  }
  ShowPointer(term);
  return Burst{};
}

// One pass from the idle polling on; LoopTop starts the next pass. A change of the carrier
// from what the lamp shows ends the pass too, so the lamp follows a line that goes quiet as it
// drops (a device whose far end went away says nothing, unlike a modem's NO CARRIER).
Next Poll(Terminal& term, bool carrierShown) {
  platform::Machine& machine = term.machine;
  bool lookForDataFirst = false;
  for (;;) {
    if (!lookForDataFirst) {
      if (const std::optional<Key> key = machine.keyboard.ReadKey()) return HandleKey(term, *key);
      if (term.MousePresent && HandleMouse(term, machine.mouse.Read())) return MainMenu(term);
    }
    lookForDataFirst = false;
    if (!term.serial.DataWaiting() || (InPlainText(term) && HeaderStartWaiting(term))) {
      if (term.serial.CarrierDetect() != carrierShown) {
        HideTextCursor(term);
        return Next::LoopTop;
      }
      continue;
    }
    const Burst burst = ReceivePhase(term);
    switch (burst.end) {
      case Burst::End::Drained:
        return Next::LoopTop;
      case Burst::End::Key:
        return HandleKey(term, burst.key);
      case Burst::End::Menu:
        return MainMenu(term);
      case Burst::End::Mouse:
        lookForDataFirst = true;
        break;
      case Burst::End::Zmodem:
        HideTextCursor(term);
        if (burst.zmodemRequest == ZmodemSenderRequest) {
          ZmodemDownloadStartedByHost(term);
        } else {
          ZmodemUploadStartedByHost(term);
        }
        return Next::LoopTop;
    }
  }
}

}  // namespace

std::string LoginReply(const Terminal& term) {
  std::string reply(1, static_cast<char>(LoginReplyByte));
  reply += term.LoginUserNumber;
  reply += term.LoginPassword;
  unsigned sum = 0;
  for (const char c : term.LoginUserNumber) sum += static_cast<uint8_t>(c);
  for (const char c : term.LoginPassword) sum += static_cast<uint8_t>(c);
  reply += static_cast<char>(sum % 256);
  return reply;
}

Next TerminalLoop(Terminal& term) {
  for (;;) {
    const bool carrier = term.serial.CarrierDetect();
    DrawCarrierLamp(term, carrier);
    if (!carrier) ForgetCall(term);
    ShowTextCursor(term);
    const Next next = Poll(term, carrier);
    if (next != Next::LoopTop) return next;
  }
}

}  // namespace kota
