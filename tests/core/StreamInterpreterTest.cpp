// The stream interpreter: its look at a run of plain text, eight bytes at a time, against its
// table; and its events for bytes taken in spans against those of its byte-at-a-time path.
#include "screen/StreamInterpreter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kota {
namespace {

// Byte by byte, as the table says.
size_t TablePrefix(const uint8_t* text, size_t most) {
  size_t n = 0;
  while (n < most && PlainTextBytes[text[n]]) ++n;
  return n;
}

// Runs of plain text with one other byte (each value in turn, the plain ones too) at every
// place of every word, at every alignment and length: the prefix ends where the table says.
TEST(StreamInterpreter, PlainPrefixEndsWhereTheTableSays) {
  std::mt19937 rng(7);
  for (int value = 0; value < 256; ++value) {
    for (size_t place = 0; place < 24; ++place) {
      std::array<uint8_t, 40> text;
      for (uint8_t& c : text) c = static_cast<uint8_t>(32 + rng() % 95);
      text[place] = static_cast<uint8_t>(value);
      for (size_t start = 0; start < 3; ++start) {
        for (size_t most : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{20},
                            text.size() - start}) {
          if (start + most > text.size()) continue;
          ASSERT_EQ(PlainPrefix(text.data() + start, most), TablePrefix(text.data() + start, most))
              << "byte " << value << " at " << place << ", from " << start << ", most " << most;
        }
      }
    }
  }
}

// Writes down every event, a plain run as its bytes one by one, so that logs of the same bytes
// taken in different pieces compare equal. Text and Byte take as many as the random choice
// says, so that the interpretation stops anywhere.
struct Recorder {
  std::string log;
  std::mt19937* stops = nullptr;  // none: take everything
  bool watchZmodem = false;

  bool Stop() { return stops != nullptr && (*stops)() % 5 == 0; }
  TextTaken Text(std::span<const uint8_t> run) {
    EXPECT_FALSE(run.empty());
    const size_t count = stops != nullptr ? 1 + (*stops)() % run.size() : run.size();
    for (size_t i = 0; i < count; ++i) {
      EXPECT_TRUE(PlainTextBytes[run[i]]);
      log += "b.";
      log += static_cast<char>(run[i]);
    }
    return {count, Stop()};
  }
  bool Byte() {
    log += "b";
    return Stop();
  }
  void LoginRequest() { log += "L"; }
  bool PacketStart() {
    log += "P";
    return Stop();
  }
  void Character(uint8_t c) {
    log += '.';
    log += static_cast<char>(c);
  }
  void Control(uint8_t c) {
    log += '!';
    log += static_cast<char>(c);
  }
  void Backspace() { log += "<"; }
  void Sequence(uint8_t final, std::string_view parameters) {
    log += "S";
    log += parameters;
    log += static_cast<char>(final);
  }
  void ColourCode(uint8_t code) {
    log += "C";
    log += static_cast<char>(code);
  }
  void HotTextBegin() { log += "H"; }
  void HotText(std::string_view word, int cells) {
    log += "[" + std::string(word) + "]" + std::to_string(cells);
  }
  bool WatchesZmodem() const { return watchZmodem; }
  bool HoldHeaderStart() { return false; }
  void ZmodemRequest(char type) {
    log += "Z";
    log += type;
  }
};

std::string RandomStream(std::mt19937& rng, size_t size) {
  // Plain text, the interpreter's controls, sequence bytes, hot-text bytes and the loop's.
  static constexpr std::string_view Classes = "ab 9;[?*\x01\x03\x05\x08\x0a\x0d\x1b\x18\xf8\x07";
  std::string s;
  while (s.size() < size) {
    const unsigned kind = rng() % 4;
    if (kind == 0) {
      s += static_cast<char>(rng() % 256);
    } else if (kind == 1) {
      s += std::string(rng() % 20, static_cast<char>('a' + rng() % 26));
    } else {
      s += Classes[rng() % Classes.size()];
    }
  }
  return s;
}

// Random streams taken in random spans, stopped at random events and taken on from there, give
// the events and the state that the byte-at-a-time path gives.
TEST(StreamInterpreter, SpansGiveTheEventsOfOneByteAtATime) {
  for (unsigned seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    const std::string stream = RandomStream(rng, 600);
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());

    EmulatorState one;
    Recorder byByte;
    StreamInterpreter reference(one);
    for (const char c : stream) reference.Step(static_cast<uint8_t>(c), byByte);

    EmulatorState spans;
    Recorder inSpans;
    inSpans.stops = &rng;
    StreamInterpreter interpreter(spans);
    for (size_t at = 0; at < stream.size();) {
      const size_t length = std::min<size_t>(stream.size() - at, 1 + rng() % 100);
      const size_t taken = interpreter.Interpret({bytes + at, length}, inSpans);
      ASSERT_GE(taken, 1u);
      ASSERT_LE(taken, length);
      at += taken;
    }
    ASSERT_EQ(inSpans.log, byByte.log) << "seed " << seed;
    EXPECT_EQ(spans.escapeState, one.escapeState);
    EXPECT_EQ(spans.sequenceParameters, one.sequenceParameters);
    EXPECT_EQ(spans.colourCodePending, one.colourCodePending);
    EXPECT_EQ(spans.hotText.count, one.hotText.count);
    EXPECT_EQ(spans.hotText.word, one.hotText.word);
  }
}

// A Zmodem request header is taken whole where plain text begins with it, as far as it has
// arrived; two stars before a Zmodem escape wait to be looked at from there, and are text when
// no header follows. Nothing of this while headers are not looked for, or outside plain text.
TEST(StreamInterpreter, AZmodemRequestHeaderIsTakenWholeAndNeverShown) {
  const std::string header = std::string(
                                 "**\x18"
                                 "B0") +
                             "0" + "000000000000" + "\r\x8a\x11";
  struct Case {
    std::string bytes;
    bool watch;
    std::string log;
    size_t taken;
  } cases[] = {
      {header + "more", true, "Z0", header.size()},
      {"**\x18"
       "B01"
       "0000",
       true, "Z1", 10},
      {"**\x18"
       "B01",
       true, "Z1", 6},
      {"ab**\x18"
       "B00",
       true, "b.ab.bZ0", 8},
      {"ab**\x18"
       "B00",
       false,
       "b.ab.bb.*b.*b.\x18"
       "b.Bb.0b.0",
       8},
      {"**\x18"
       "B02x",
       true,
       "b.*b.*b.\x18"
       "b.Bb.0b.2b.x",
       7},
      {"**\x18"
       "B0",
       true,
       "b.*b.*b.\x18"
       "b.Bb.0",
       5},
      {"\x1b**\x18"
       "B00",
       true,
       "bbb.*b.\x18"
       "b.Bb.0b.0",
       7},
  };
  for (const Case& c : cases) {
    EmulatorState state;
    Recorder events;
    events.watchZmodem = c.watch;
    StreamInterpreter interpreter(state);
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
    size_t taken = 0;
    while (taken < c.bytes.size() && events.log.find('Z') == std::string::npos)
      taken += interpreter.Interpret({bytes + taken, c.bytes.size() - taken}, events);
    EXPECT_EQ(events.log, c.log) << c.bytes;
    EXPECT_EQ(taken, c.taken) << c.bytes;
  }
}

}  // namespace
}  // namespace kota
