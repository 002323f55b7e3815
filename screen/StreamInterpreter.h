#pragma once
// The one interpreter of the host's stream outside command packets. It takes the received
// bytes a span at a time, keeps the state of sequences, colour codes and hot text, decides what
// is plain text (one table, PlainTextBytes), and reports what the bytes mean, in their order,
// to an events object of the caller's: a run of plain text, any other byte taken, a character
// to print, a control of the text layer, a backspace, a completed ESC [ sequence, a colour code,
// the begin and the end of hot text, the login request, a packet start and a Zmodem request
// header.
//
// The events object is a class with these members, called statically (nothing virtual, nothing
// allocated, all inline where it matters); ScreenEvents (screen/ScreenEmulator.h) is the
// screen's own, which the terminal loop's extends:
//   TextTaken Text(span run)       a run of plain text to print and capture: how many of its
//                                  bytes it takes now (at least one), and whether it takes no
//                                  more after them
//   bool Byte()                    any other byte is taken, before what it does: true when it
//                                  is the last one taken now
//   void LoginRequest()            the byte is the login request (before its Byte)
//   bool PacketStart()             the byte starts a command packet: true ends the run of
//                                  events after it
//   void Character(uint8_t c)      a character to print and capture
//   void Control(uint8_t c)        a control of the text layer (bell, tab, new line, clear,
//                                  cursor moves), to be printed and captured as a character is
//   void Backspace()
//   void Sequence(uint8_t final, std::string_view parameters)
//   void ColourCode(uint8_t code)
//   void HotTextBegin()            byte 5 begins hot text at the cursor
//   void HotText(std::string_view word, int cells)   hot text ends with a box of so many cells
//   bool WatchesZmodem()           whether a Zmodem request header is looked for
//   void ZmodemRequest(char type)  plain text begins with one: its bytes are taken, nothing
//                                  else
//   bool HoldHeaderStart()         the bytes end in plain text with what may be the start of a
//                                  request header still arriving: true leaves those bytes
//                                  untaken (they are the interpretation's last)
//
// Step is the byte-at-a-time reference; Interpret takes plain text in runs and is held to it
// by the tests (tests/core/StreamInterpreterTest.cpp, tests/core/ReceivePathTest.cpp).
#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "core/HostBytes.h"
#include "core/ScreenState.h"
#include "platform/base/Ascii.h"
#include "platform/base/Words.h"
#include "platform/display/Display.h"

namespace kota {

// The controls the interpreter acts on besides the host's own (core/HostBytes.h).
inline constexpr uint8_t BackspaceByte = 8;
inline constexpr uint8_t LineFeedByte = 10;
inline constexpr uint8_t EscapeByte = 27;

// The bytes that plain text does not simply print: the interpreter's own.
inline constexpr uint32_t InterpretedControls = (1u << ColourCodeByte) | (1u << HotTextByte) |
                                                (1u << BackspaceByte) | (1u << LineFeedByte) |
                                                (1u << EscapeByte);

// The bytes that plain text takes in runs: those the text layer prints as glyphs, but for the
// interpreter's controls and the bytes that are events of their own (the login request, the
// packet start, and the escape of a Zmodem request header, before which "**" waits).
inline constexpr auto PlainTextBytes = [] {
  std::array<bool, 256> table{};
  for (size_t b = 0; b < table.size(); ++b) {
    const auto c = static_cast<uint8_t>(b);
    const bool control = c < 32 && ((InterpretedControls >> c) & 1) != 0;
    table[b] = !control && platform::Display::PrintsGlyph(c) && c != LoginRequestByte &&
               c != PacketStartByte && c != ZmodemEscapeByte;
  }
  return table;
}();

// Every byte from 32 on but the login request is plain, so eight bytes at a time can be told
// plain by two tests on a word; and a run holds no carriage return, which capture doubles.
static_assert(LoginRequestByte >= 32);
static_assert([] {
  for (int b = 32; b < 256; ++b) {
    if (PlainTextBytes[static_cast<size_t>(b)] != (b != LoginRequestByte)) return false;
  }
  return !PlainTextBytes['\r'];
}());

// How many bytes at the start of text are plain, at most most. A word of eight with none below
// 32 and none the login request is taken whole, so a run costs about a test per word
// (bench_ReceivePathBench).
inline size_t PlainPrefix(const uint8_t* text, size_t most) {
  size_t taken = 0;
  for (; taken + sizeof(uint64_t) <= most; taken += sizeof(uint64_t)) {
    uint64_t word;
    std::memcpy(&word, text + taken, sizeof word);
    if (platform::AnyByteBelow(word, 32) || platform::AnyByteIs(word, LoginRequestByte)) break;
  }
  while (taken < most && PlainTextBytes[text[taken]]) ++taken;
  return taken;
}

// What Text hands back.
struct TextTaken {
  size_t count;  // bytes of the run taken, at least one
  bool last;     // no more are taken now
};

// The length of the Zmodem request header that bytes begin with, as far as it has arrived (its
// hex digits, its CR, its line feed with the high bit and its XON); 0 when they begin with none.
inline size_t ZmodemRequestLength(std::span<const uint8_t> bytes) {
  const size_t length = ZmodemHeaderStart.size();
  if (bytes.size() <= length || bytes[0] != ZmodemHeaderStart[0]) return 0;
  if (!std::equal(ZmodemHeaderStart.begin(), ZmodemHeaderStart.end(), bytes.begin())) return 0;
  const auto type = static_cast<char>(bytes[length]);
  if (type != ZmodemSenderRequest && type != ZmodemReceiverRequest) return 0;
  size_t taken = length + 1;
  for (int digit = 0;
       digit < ZmodemHeaderDigits && taken < bytes.size() && std::isxdigit(bytes[taken]) != 0;
       ++digit)
    ++taken;
  for (const uint8_t end : ZmodemHeaderEnd) {
    if (taken < bytes.size() && bytes[taken] == end) ++taken;
  }
  return taken;
}

// How many bytes at the end of bytes may begin a Zmodem request header whose rest has not yet
// arrived: the longest end that is a start of ZmodemHeaderStart (a header needs its type too).
inline size_t HeaderStartAtEnd(std::span<const uint8_t> bytes) {
  for (size_t n = std::min(bytes.size(), ZmodemHeaderStart.size()); n > 0; --n) {
    if (std::equal(bytes.end() - static_cast<std::ptrdiff_t>(n), bytes.end(),
                   ZmodemHeaderStart.begin()))
      return n;
  }
  return 0;
}

class StreamInterpreter {
 public:
  explicit StreamInterpreter(EmulatorState& state) : e_(state) {}

  // Outside sequences, colour codes and hot text: most of the time.
  bool InPlainText() const {
    return e_.escapeState == EscapeState::Text && !e_.colourCodePending && e_.hotText.count == 0;
  }

  // Interprets bytes from their start until all are taken or the events take no more; the
  // count taken.
  template <class Events>
  size_t Interpret(std::span<const uint8_t> bytes, Events& events) {
    size_t at = 0;
    while (at < bytes.size()) {
      if (InPlainText()) {
        const std::span<const uint8_t> rest = bytes.subspan(at);
        const bool zmodem = events.WatchesZmodem();
        if (zmodem) [[unlikely]] {
          if (const size_t header = ZmodemRequestLength(rest)) {
            events.ZmodemRequest(static_cast<char>(rest[ZmodemHeaderStart.size()]));
            return at + header;
          }
          // All that is left may be a header still arriving: the events may keep it back.
          if (HeaderStartAtEnd(rest) == rest.size() && events.HoldHeaderStart()) return at;
        }
        size_t run = PlainPrefix(rest.data(), rest.size());
        // Two stars just before a Zmodem escape may begin a request header: they wait until
        // the header is looked at from its start, so that a header taken is never shown.
        if (zmodem && run >= 2 && run < rest.size() && rest[run] == ZmodemEscapeByte &&
            rest[run - 1] == '*' && rest[run - 2] == '*') [[unlikely]]
          run -= 2;
        // So may the end of a run that reaches the end of the bytes.
        if (zmodem && run == rest.size()) [[unlikely]] {
          const size_t start = HeaderStartAtEnd(rest);
          if (start != 0 && events.HoldHeaderStart()) run -= start;
        }
        if (run != 0) {
          const TextTaken taken = events.Text(rest.first(run));
          at += taken.count;
          if (taken.last || taken.count < run) return at;
          continue;
        }
      }
      if (Step(bytes[at++], events)) return at;
    }
    return at;
  }

  // One byte, the reference of Interpret: true when the events take no more after it.
  template <class Events>
  bool Step(uint8_t b, Events& events) {
    if (b == LoginRequestByte) [[unlikely]]
      events.LoginRequest();
    const bool last = events.Byte();
    if (b == PacketStartByte && !e_.colourCodePending) [[unlikely]]
      return events.PacketStart() || last;
    switch (e_.escapeState) {
      case EscapeState::Text:
        InText(b, events);
        break;
      case EscapeState::AfterEscape:
        e_.escapeState = b == '[' ? EscapeState::InSequence : EscapeState::Text;
        break;
      case EscapeState::InSequence:
        if (platform::IsLetter(b)) {
          events.Sequence(b, e_.sequenceParameters);
          e_.escapeState = EscapeState::Text;
        } else if (platform::IsDigit(b) || b == ';') {
          e_.sequenceParameters += static_cast<char>(b);
          if (e_.sequenceParameters.size() >= SequenceParameterLimit) {
            e_.escapeState = EscapeState::Text;
          }
        } else {
          e_.escapeState = EscapeState::Text;
        }
        break;
    }
    return last;
  }

 private:
  template <class Events>
  void InText(uint8_t b, Events& events) {
    HotText& hot = e_.hotText;
    if (e_.colourCodePending) {
      e_.colourCodePending = false;
      events.ColourCode(b);
      return;
    }
    switch (b) {
      case ColourCodeByte:
        e_.colourCodePending = true;
        return;
      case EscapeByte:
        e_.sequenceParameters.clear();
        e_.escapeState = EscapeState::AfterEscape;
        return;
      case BackspaceByte:
        events.Backspace();
        return;
      case LineFeedByte:
        return;
      case HotTextByte:
        if (hot.count == 0) {
          hot.count = 1;
          events.HotTextBegin();
        } else {
          EndHotText();
        }
        return;
      default:
        break;
    }
    if (hot.count == 0) {
      Print(b, events);
    } else if (platform::IsLetter(b) || b == '?') {
      events.Character(b);
      hot.word.assign(1, static_cast<char>(b));
      FinishHotText(events);
    } else if (platform::IsDigit(b) || b == ' ') {
      events.Character(b);
      if (hot.count < HotTextCountLimit) {
        hot.word += static_cast<char>(b);
        ++hot.count;
      }
    } else {
      FinishHotText(events);
      Print(b, events);
    }
  }

  template <class Events>
  static void Print(uint8_t b, Events& events) {
    if (b < 32 && ((platform::Display::ControlBytes >> b) & 1) != 0) {
      events.Control(b);
    } else {
      events.Character(b);
    }
  }

  template <class Events>
  void FinishHotText(Events& events) {
    events.HotText(e_.hotText.word, std::max(e_.hotText.count - 1, 1));
    EndHotText();
  }

  void EndHotText() {
    e_.hotText.count = 0;
    e_.hotText.word.clear();
  }

  EmulatorState& e_;
};

}  // namespace kota
