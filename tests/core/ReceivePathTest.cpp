// The whole receive path, line to pixels, held to its byte-at-a-time form: random host streams
// with every class of byte (plain text, the text layer's controls, sequences whole and broken,
// colour codes, hot text, the login request, command packets, stars before a Zmodem escape)
// reach the terminal all at once, through a line's receive window, in pieces split at random
// points, and a byte at a time. Each gives the same picture, the same capture, the same
// replies (but through the window, which keeps none) and the same sounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/HostBytes.h"
#include "menus/CaptureFile.h"
#include "protocol/HostEncoder.h"
#include "terminal/StartUp.h"
#include "terminal/Terminal.h"
#include "tests/machine/WindowLine.h"
#include "tests/support/FakeLine.h"
#include "tests/support/RunToHalt.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/ScreenChecks.h"
#include "tests/support/TestMachine.h"

namespace kota::test {
namespace {

// Codes of packets that draw and need no answer: clear, colour, line, circle, plot, with their
// argument counts.
struct PacketKind {
  uint8_t code;
  int words;
};
constexpr PacketKind Packets[] = {{1, 0}, {2, 1}, {6, 6}, {7, 4}, {12, 3}};

std::string RandomStream(std::mt19937& rng, size_t size) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  static const char* const words[] = {"caller", "menu", "files", "the", "42", "node 7", "?"};
  std::string s;
  while (s.size() < size) {
    switch (pick(16)) {
      case 0:
      case 1:
      case 2:
        for (int n = pick(12); n >= 0; --n) {
          s += words[pick(7)];
          s += ' ';
        }
        break;
      case 3:
        s += pick(2) == 0 ? "\r\n" : "\r";
        break;
      case 4: {
        // A sequence, now and then broken or over-long.
        s += '\x1b';
        if (pick(8) != 0) s += '[';
        const int parameters = pick(10) == 0 ? 40 : pick(6);
        for (int n = 0; n < parameters; ++n)
          s += pick(4) == 0 ? ';' : static_cast<char>('0' + pick(10));
        static const char finals[] = "ABCDHfJKmnxM?";
        s += finals[pick(13)];
        break;
      }
      case 5:
        s += '\x03';
        s += static_cast<char>(pick(6) == 0 ? 1 : pick(50));
        break;
      case 6: {
        s += '\x05';
        static const char* const hot[] = {"A", "q", "?", "123)", "4 5 6 x", "\x05", "9\x1b[m8 "};
        s += hot[pick(7)];
        break;
      }
      case 7:
        s += static_cast<char>(LoginRequestByte);
        break;
      case 8: {
        const PacketKind& kind = Packets[pick(5)];
        std::string arguments;
        for (int n = 0; n < kind.words; ++n) arguments += host::Word(pick(700) - 30);
        s += host::Packet(kind.code, arguments);
        break;
      }
      case 9: {
        static const char controls[] = {7, 8, 9, 10, 11, 28, 29, 30, 31, 0, 2, 24, 127};
        s += controls[pick(13)];
        break;
      }
      case 10:
        // Stars before a Zmodem escape that begin no request header.
        s += pick(2) == 0 ? "a**\x18"
                            "B0"
                          : "**\x18"
                            "B09";
        s += static_cast<char>('2' + pick(8));
        break;
      case 11:
        if (pick(8) == 0) s += '\x0c';
        break;
      default:
        for (int n = pick(6); n >= 0; --n) {
          const auto b = static_cast<char>(pick(256));
          if (b != '*') s += b;
        }
        break;
    }
  }
  return s;
}

// How the stream reaches the terminal.
enum class Delivery { Whole, Window, Pieces, Bytes };

struct Outcome {
  std::vector<uint8_t> picture;
  std::string capture;
  std::string sent;
  size_t sounds = 0;
  int textSpots = 0;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// With a busy poll interval above 1, as the machines have, plain text goes on past looks at
// keyboard and mouse that would find nothing.
Outcome Receive(const std::string& stream, Delivery how, uint32_t busyPollInterval, unsigned seed) {
  ScratchDirectory dir;
  TestMachine tm;
  FakeLine line;
  line.lines = FakeLine::Connected;
  WindowLine windowed(FakeLine::Connected);
  tm.machine.cpu.Plug(1, how == Delivery::Window ? static_cast<platform::Line*>(&windowed) : &line);
  tm.machine.SetBusyPollInterval(busyPollInterval);
  Outcome outcome;
  {
    Terminal term(tm.machine);
    term.loginUserNumber = "12345";
    term.loginPassword = "secret";
    std::vector<std::function<void()>> steps;
    steps.push_back([&] { ASSERT_EQ(OpenCaptureFile(term), CaptureOpen::Opened); });
    std::mt19937 rng(seed);
    switch (how) {
      case Delivery::Whole:
        steps.push_back([&] { line.Send(stream); });
        break;
      case Delivery::Window:
        steps.push_back([&] { windowed.Send(stream); });
        break;
      case Delivery::Pieces:
        for (size_t at = 0; at < stream.size();) {
          const size_t piece = std::min(stream.size() - at, size_t{1} + rng() % 300);
          steps.push_back([&line, &stream, at, piece] { line.Send(stream.substr(at, piece)); });
          at += piece;
        }
        break;
      case Delivery::Bytes:
        for (size_t at = 0; at < stream.size(); ++at)
          steps.push_back([&line, &stream, at] { line.Send(stream.substr(at, 1)); });
        break;
    }
    steps.push_back([&] { ASSERT_TRUE(CloseCaptureFile(term)); });
    size_t next = 0;
    tm.onIdle = [&](TestMachine&) {
      if (next == steps.size()) TestMachine::Halt(0);
      steps[next++]();
    };
    EXPECT_EQ(RunToHalt([&] { RunTerminal(term); }).value_or(-1), 0);
    outcome.picture = Snapshot(tm.machine.display);
    outcome.capture = ReadFile(CaptureFileName);
    outcome.sent = line.sent;  // a window line keeps nothing of what it is sent
    outcome.sounds = tm.sounds.size();
    outcome.textSpots = term.textSpots.Count();
    term.serial.ClosePort();
  }
  tm.machine.cpu.Plug(1, nullptr);
  return outcome;
}

TEST(ReceivePath, EveryDeliveryOfAStreamGivesWhatItGivesAByteAtATime) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    std::mt19937 rng(seed);
    const std::string stream = RandomStream(rng, 3000);
    const Outcome reference = Receive(stream, Delivery::Bytes, 1, seed);
    ASSERT_FALSE(reference.capture.empty());
    ASSERT_NE(reference.sent.find(static_cast<char>(LoginReplyByte)), std::string::npos);
    for (const Delivery how : {Delivery::Whole, Delivery::Window, Delivery::Pieces}) {
      for (const uint32_t interval : {1u, 64u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ", delivery " << int(how)
                                          << ", busy poll interval " << interval);
        const Outcome outcome = Receive(stream, how, interval, seed);
        EXPECT_EQ(outcome.capture, reference.capture);
        if (how != Delivery::Window) {
          EXPECT_EQ(outcome.sent, reference.sent);
        }
        EXPECT_EQ(outcome.sounds, reference.sounds);
        EXPECT_EQ(outcome.textSpots, reference.textSpots);
        size_t first = 0, differ = 0;
        for (size_t i = 0; i < outcome.picture.size(); ++i) {
          if (outcome.picture[i] != reference.picture[i] && differ++ == 0) first = i;
        }
        ASSERT_EQ(differ, 0u) << "pixels differ, the first at x " << first % platform::ScreenWidth
                              << ", y " << first / platform::ScreenWidth;
      }
    }
  }
}

}  // namespace
}  // namespace kota::test
