#include "terminal/TerminalLoop.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "menus/Dialer.h"
#include "menus/MainMenu.h"
#include "menus/Transfers.h"
#include "platform/base/ScopeExit.h"
#include "platform/devices/Keyboard.h"
#include "platform/devices/MouseDriver.h"
#include "platform/display/Geometry.h"
#include "protocol/InbandDownload.h"
#include "protocol/PacketCollector.h"
#include "screen/ScreenEmulator.h"
#include "terminal/StartUp.h"
#include "ui/GraphicsCursor.h"
#include "ui/Pointer.h"

namespace kota {

namespace {

using platform::Key;
using platform::MouseState;

constexpr char Enter = 13;
// With the line's own speed, the rest of a Zmodem request header whose start has come is
// waited for while it could still be on its way at the port's rate (the whole start and its
// type, a frame each), and this many of the clock's ticks beside, since a paced line hands its
// bytes on as the ticks come: at 2400 bps about 0.14 s, at 300 bps about 0.31 s. A start that
// is only text (a masked password's star) shows that much later.
constexpr int ZmodemHeaderWaitTicks = 2;

double ZmodemHeaderWaitSeconds(const SerialPort& serial) {
  const double frames = static_cast<double>(ZmodemHeaderStart.size() + 1);
  return frames * platform::uart::FrameBits / std::max(serial.Rate(), 1) +
         ZmodemHeaderWaitTicks * platform::TickSeconds;
}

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
        const char key = static_cast<char>(spot.key);
        SendForHost(term, std::string_view(&key, 1));
        break;
      }
    }
    for (const TextSpotEntry& spot : term.textSpots) {
      if (InTextSpot(spot, mouse.x, mouse.y)) {
        SendForHost(term, spot.text);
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
  if (term.mousePresent && mouse.Installed() &&
      (mouse.ChangePending() || (mouse.Buttons() & (platform::LeftButton | platform::RightButton))))
    return 0;
  return machine.bus.BusyGroupsBeforeHook(term.mousePresent ? 2 : 1);
}

// What so many of those looks do (at most QuietLooks): the polls' accounting.
void PassQuietLooks(Terminal& term, uint32_t looks) {
  term.machine.bus.PassBusyGroups(looks, term.mousePresent ? 2 : 1);
}

// The receive burst's own counters (see ReceivePhase).
struct BurstCounters {
  int activityColour;
  int byteCounter;
};

// What the loop does with the stream's events during a receive burst: the screen's events, and
// for every byte taken its activity pixel and its count towards the next look at keyboard and
// mouse, the answer to the login request, and the packet start and the Zmodem request header,
// which the loop takes on from the ring once the interpretation has stopped.
struct LoopEvents : ScreenEvents {
  Terminal& loop;
  BurstCounters& counters;
  bool lookDue = false;
  bool packetStart = false;
  std::optional<char> zmodemRequest;
  // The bytes interpreted lie in the ring, so that some may be left there.
  bool inRing = false;
  // The interpretation left the start of a request header in the ring.
  bool headerStartHeld = false;

  LoopEvents(Terminal& t, BurstCounters& c, bool ring)
      : ScreenEvents{t}, loop(t), counters(c), inRing(ring) {}

  // Plain text is printed a run at a time, with one boundary for the run instead of four for
  // each byte: nothing can look at the screen or the ring in between. A run goes up to the next
  // look at keyboard and mouse, or on past looks that would find nothing and run no hook, to
  // the end of the row (bench_ReceivePathBench shows it).
  TextTaken Text(std::span<const uint8_t> run) {
    platform::Display& display = loop.machine.display;
    const auto toLook =
        static_cast<size_t>(std::clamp(BurstLookEvery - counters.byteCounter, 1, BurstLookEvery));
    size_t taken = std::min(run.size(), toLook);
    if (run.size() > toLook) {
      const int room = platform::TextColumns - display.CursorColumn();
      if (room > static_cast<int>(toLook)) {
        taken = std::min({run.size(), static_cast<size_t>(room),
                          toLook + size_t{BurstLookEvery} * QuietLooks(loop)});
      }
    }
    // The looks that fall within the run; the one at its end, if any, is the loop's own.
    const size_t looks = taken > toLook ? (taken - toLook - 1) / BurstLookEvery + 1 : 0;
    size_t printed = 0;
    if (looks != 0) {
      printed = toLook + (looks - 1) * BurstLookEvery;
      display.PrintWithIndicator(run.first(printed), LampX, LampY, counters.activityColour);
      PassQuietLooks(loop, static_cast<uint32_t>(looks));
      counters.byteCounter = 0;
    }
    display.PrintWithIndicator(run.subspan(printed, taken - printed), LampX, LampY,
                               counters.activityColour + static_cast<int>(printed));
    Captured(run.first(taken));
    // The colour stays within 0..15, so the wrap is a mask.
    counters.activityColour =
        (counters.activityColour + static_cast<int>(taken)) & (platform::Colours - 1);
    counters.byteCounter += static_cast<int>(taken - printed);
    lookDue = counters.byteCounter >= BurstLookEvery;
    return {taken, lookDue};
  }

  bool Byte() {
    counters.activityColour = (counters.activityColour + 1) & (platform::Colours - 1);
    DrawActivityPixel(loop.machine.display, counters.activityColour);
    lookDue = ++counters.byteCounter >= BurstLookEvery;
    return lookDue;
  }

  void LoginRequest() {
    if (loop.loginReplySent) return;
    loop.serial.SendString(LoginReply(loop));
    loop.loginReplySent = true;
  }

  bool PacketStart() {
    packetStart = true;
    return true;
  }

  bool WatchesZmodem() const { return loop.extraSettings.zmodemAutostart; }
  void ZmodemRequest(char type) { zmodemRequest = type; }
  // At the line's own speed a header comes a few bytes at a time: its start waits in the ring
  // for the rest (HeaderStartWaiting), until the wait is over.
  bool HoldHeaderStart() {
    if (!inRing || !loop.extraSettings.lineSpeed || loop.zmodemHeaderWait.over) return false;
    headerStartHeld = true;
    return true;
  }
};

// Whether the ring holds nothing but the start of a Zmodem request header that the loop waits
// for the rest of (with the line's own speed), up to ZmodemHeaderWaitSeconds of the clock;
// once the wait is over, that start is text.
bool HeaderStartWaiting(Terminal& term) {
  if (!term.extraSettings.zmodemAutostart || !term.extraSettings.lineSpeed) return false;
  const std::span<const uint8_t> readable = term.serial.Readable();
  Terminal::HeaderWait& wait = term.zmodemHeaderWait;
  if (readable.empty() || HeaderStartAtEnd(readable) != readable.size() ||
      !StreamInterpreter(term.emulator).InPlainText()) {
    wait = {};
    return false;
  }
  if (wait.over) return false;
  const double now = term.machine.clock.Now();
  if (!wait.since) wait.since = now;
  wait.over = platform::SecondsElapsed(*wait.since, now) >= ZmodemHeaderWaitSeconds(term.serial);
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
  for (;;) {
    // The ring's bytes are interpreted where they lie and taken once the interpretation stops:
    // meanwhile the receive interrupt fills only the slots beyond them. A held ring's resuming
    // read is ReadByte's alone.
    std::span<const uint8_t> bytes = serial.Readable();
    const bool inRing = !bytes.empty();
    uint8_t read = 0;
    if (!inRing) {
      read = static_cast<uint8_t>(serial.ReadByte());
      bytes = {&read, 1};
    }
    LoopEvents events(term, counters, inRing);
    const size_t taken = InterpretStream(term, bytes, events);
    if (inRing) serial.Skip(taken);
    if (events.zmodemRequest) {
      term.zmodemHeaderWait = {};
      ShowPointer(term);
      return Burst{Burst::End::Zmodem, {}, *events.zmodemRequest};
    }
    if (events.packetStart) {
      ShowPointer(term);
      CollectPacket(term, CollectMode::Full);
      HidePointer(term);
    }
    if (events.lookDue) {
      counters.byteCounter = 0;
      if (const std::optional<Key> key = machine.keyboard.ReadKey()) {
        ShowPointer(term);
        return Burst{Burst::End::Key, *key};
      }
      if (term.mousePresent &&
          (machine.mouse.Read().buttons & (platform::LeftButton | platform::RightButton))) {
        ShowPointer(term);
        const bool menu = HandleMouse(term, machine.mouse.Read());
        return Burst{menu ? Burst::End::Menu : Burst::End::Mouse, {}};
      }
    }
    // The ring is known to hold more when the interpretation stopped short of its bytes and
    // nothing has read it since, and the look for data can be left out.
    // What is left of a header's start waits for the rest in the ring (see Poll).
    if (events.headerStartHeld) break;
    const bool moreWaiting = inRing && taken < bytes.size() && !events.packetStart;
    if (!moreWaiting && !serial.DataWaiting()) {
      // Whatever start of a header was waited for has been taken: the next is waited for afresh.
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
      if (term.mousePresent && HandleMouse(term, machine.mouse.Read())) return MainMenu(term);
    }
    lookForDataFirst = false;
    // The wait is looked at first: an empty ring ends it too.
    if (HeaderStartWaiting(term) || !term.serial.DataWaiting()) {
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
  reply += term.loginUserNumber;
  reply += term.loginPassword;
  unsigned sum = 0;
  for (const char c : term.loginUserNumber) sum += static_cast<uint8_t>(c);
  for (const char c : term.loginPassword) sum += static_cast<uint8_t>(c);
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
