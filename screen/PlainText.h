#pragma once
// The common path of received text: bytes that the screen emulator passes on unchanged and the
// text layer prints as glyphs, while the emulator is in plain text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/HostBytes.h"
#include "platform/base/Words.h"
#include "platform/display/Display.h"
#include "screen/ScreenContext.h"
#include "screen/ScreenEmulator.h"

namespace kota {

// Outside sequences, colour codes and hot text, while nothing is captured: most of the time.
inline bool InPlainText(const ScreenContext& term) {
  const EmulatorState& e = term.emulator;
  return e.escapeState == EscapeState::Text && !e.colourCodePending && e.hotText.count == 0 &&
         term.capture.captureName.empty();
}

// The bytes that plain text hands to the text layer unchanged and that the text layer prints.
inline constexpr bool PrintsPlainly(uint8_t b) {
  return (b >= 32 || ((EmulatorControls >> b) & 1) == 0) && platform::Display::PrintsGlyph(b);
}

// The bytes that take the plain-text path through the terminal loop: those that print plainly,
// but for the three the loop itself looks at (the login request, the packet start and the
// escape of a Zmodem request header). One look
// at this table and at InPlainText replaces the loop's tests for those two and the emulator's
// own for plain text (bench_ReceivePathBench shows it).
inline constexpr auto PlainTextBytes = [] {
  std::array<bool, 256> table{};
  for (size_t b = 0; b < table.size(); ++b) {
    const auto c = static_cast<uint8_t>(b);
    table[b] =
        PrintsPlainly(c) && c != LoginRequestByte && c != PacketStartByte && c != ZmodemEscapeByte;
  }
  return table;
}();

// Every byte from 32 on but the login request takes that path, so eight bytes at a time can be
// told plain by two tests on a word.
static_assert(LoginRequestByte >= 32);
static_assert([] {
  for (int b = 32; b < 256; ++b) {
    if (PlainTextBytes[static_cast<size_t>(b)] != (b != LoginRequestByte)) return false;
  }
  return true;
}());

// How many bytes at the start of text take the plain-text path, at most most; they are copied
// to into. A word of eight with none below 32 and none the login request is taken whole, so
// the loop's look at a run of text costs about a test per word (bench_ReceivePathBench).
inline size_t PlainPrefix(const uint8_t* text, size_t most, uint8_t* into) {
  size_t taken = 0;
  for (; taken + sizeof(uint64_t) <= most; taken += sizeof(uint64_t)) {
    uint64_t word;
    std::memcpy(&word, text + taken, sizeof word);
    if (platform::AnyByteBelow(word, 32) || platform::AnyByteIs(word, LoginRequestByte)) break;
    std::memcpy(into + taken, &word, sizeof word);
  }
  while (taken < most && PlainTextBytes[text[taken]]) {
    into[taken] = text[taken];
    ++taken;
  }
  return taken;
}

}  // namespace kota
