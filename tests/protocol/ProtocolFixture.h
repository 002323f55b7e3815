#pragma once
// A terminal on the test machine with a scripted line behind COM 1, the way the terminal loop
// hands packets over: the pointer shown, the port open, the command table loaded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/display/Font.h"
#include "platform/machine/Cpu.h"
#include "platform/machine/Line.h"
#include "protocol/CommandTable.h"
#include "protocol/PacketCollector.h"
#include "terminal/Terminal.h"
#include "tests/peer/HostPacket.h"
#include "tests/support/FakeLine.h"
#include "tests/support/HostTerminal.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/ScreenChecks.h"
#include "tests/support/TestMachine.h"
#include "ui/Pointer.h"

namespace kota::test {

// Packet texts as the host frames them.
using testpeer::Long;
using testpeer::Packet;
using testpeer::Word;
using testpeer::Words;

class ProtocolTest : public ::testing::Test {
 protected:
  // Virtual time that passes each time the program waits with nothing to do.
  static constexpr double IdleStep = 0.25;
  // More virtual time than any test needs: a wait that lasts longer is a hang.
  static constexpr double TimeLimit = 120.0;

  ProtocolTest() {
    line.lines = FakeLine::Connected;
    ConnectHostTerminal(tm, term, line, 2400);
    tm.onIdle = [this](TestMachine& m) {
      if (!timeline.empty()) {
        auto [delay, bytes] = std::move(timeline.front());
        timeline.pop_front();
        m.Advance(delay);
        line.Send(bytes);
        return;
      }
      waited += IdleStep;
      if (waited > TimeLimit) TestMachine::Halt(TestMachine::HungStatus);
      m.Advance(IdleStep);
    };
  }

  ~ProtocolTest() override {
    term.serial.ClosePort();
    tm.machine.cpu.Plug(1, nullptr);
  }

  // The host sends the bytes; the terminal takes them as its loop does: a byte 1 starts a
  // packet, every other byte is kept in `output` (what the screen emulation would get).
  void Receive(std::string_view bytes) {
    line.Send(bytes);
    Drain();
  }

  void Drain() {
    for (;;) {
      if (term.serial.DataWaiting()) {
        const auto b = static_cast<char>(term.serial.ReadByte());
        if (b == '\x01') {
          CollectPacket(term, CollectMode::Full);
        } else {
          output += b;
        }
      } else if (!line.received.empty() || !timeline.empty()) {
        (void)tm.machine.clock.Now();  // lets the next byte through
      } else {
        return;
      }
    }
  }

  // Bytes the host sends later: each entry waits for the program to go idle, lets `delay`
  // seconds pass and then sends its bytes.
  void Later(double delay, std::string bytes) { timeline.emplace_back(delay, std::move(bytes)); }

  // Lets everything the host sent reach the receive buffer without taking any of it.
  void Settle() {
    while (!line.received.empty()) (void)tm.machine.clock.Now();
    for (int i = 0; i < 8; ++i) (void)tm.machine.clock.Now();
  }

  // Bytes still waiting for the terminal, in the ring or on the line.
  std::string Unread() {
    std::string s;
    while (term.serial.DataWaiting() || !line.received.empty()) {
      if (term.serial.DataWaiting()) {
        s += static_cast<char>(term.serial.ReadByte());
      } else {
        (void)tm.machine.clock.Now();
      }
    }
    return s;
  }

  platform::Display& display() { return tm.machine.display; }
  int Pixel(int x, int y) { return display().PointColour(x, y); }

  bool CellShows(int row, int column, uint8_t c, int colour) {
    return test::CellShows(display(), row, column, c, colour);
  }
  bool TextAt(int row, int column, std::string_view text, int colour) {
    return test::TextAt(display(), row, column, text, colour);
  }

  TestMachine tm;
  FakeLine line;
  Terminal term{tm.machine};
  std::string output;
  std::deque<std::pair<double, std::string>> timeline;
  double waited = 0;
};

}  // namespace kota::test
