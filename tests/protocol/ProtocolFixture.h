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

#include "core/Terminal.h"
#include "platform/Cpu.h"
#include "platform/Font.h"
#include "platform/Line.h"
#include "protocol/CommandTable.h"
#include "protocol/PacketCollector.h"
#include "tests/support/TestMachine.h"
#include "ui/Pointer.h"

namespace kota::test {

// The far end of COM 1: bytes the test sends arrive in order; what the terminal sends is kept.
class ScriptLine final : public platform::Line {
 public:
  void Send(std::string_view bytes) {
    incoming.insert(incoming.end(), bytes.begin(), bytes.end());
    if (bus_ != nullptr) bus_->RaiseAttention();
  }

  bool Receive(uint8_t& byte) override {
    if (incoming.empty()) return false;
    byte = static_cast<uint8_t>(incoming.front());
    incoming.pop_front();
    return true;
  }
  bool ReceivePending() override { return !incoming.empty(); }
  bool TransmitReady() override { return true; }
  void Transmit(uint8_t byte) override { sent.push_back(static_cast<char>(byte)); }
  platform::ModemLines Status() override { return lines; }
  void SetModemControl(bool, bool) override {}
  void SetFormat(uint16_t, uint8_t) override {}

  std::deque<char> incoming;
  std::string sent;
  platform::ModemLines lines{.dcd = true, .cts = true, .dsr = true, .ri = false};
};

// Packet texts as the host frames them.
inline std::string Word(int v) {
  const auto u = static_cast<uint16_t>(v);
  return {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
}
inline std::string Long(int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  return {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
          static_cast<char>((u >> 16) & 0xFF), static_cast<char>(u >> 24)};
}
inline std::string Words(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += Word(v);
  return s;
}
// Start byte, packet text, end byte.
inline std::string Packet(uint8_t code, std::string_view rest = {}) {
  std::string s;
  s += '\x01';
  s += static_cast<char>(code);
  s += rest;
  s += '\r';
  return s;
}

class ProtocolTest : public ::testing::Test {
 protected:
  // Virtual time that passes each time the program waits with nothing to do.
  static constexpr double IdleStep = 0.25;
  // More virtual time than any test needs: a wait that lasts longer is a hang.
  static constexpr double TimeLimit = 120.0;

  ProtocolTest() {
    tm.machine.cpu.Plug(1, &line);
    term.serial.SetLine(platform::ComBase[0], 2400);
    term.serial.OpenPort(platform::ComBase[0], platform::ComIrq[0], 0);
    LoadCommandTable(term);
    tm.machine.display.GraphicsMode();
    term.MousePresent = tm.machine.mouse.Reset() == -1;
    ShowPointer(term);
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
      if (term.serial.DataWaiting() != 0) {
        const auto b = static_cast<char>(term.serial.ReadByte());
        if (b == '\x01') {
          CollectPacket(term, CollectMode::Full);
        } else {
          output += b;
        }
      } else if (!line.incoming.empty() || !timeline.empty()) {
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
    while (!line.incoming.empty()) (void)tm.machine.clock.Now();
    for (int i = 0; i < 8; ++i) (void)tm.machine.clock.Now();
  }

  // Bytes still waiting for the terminal, in the ring or on the line.
  std::string Unread() {
    std::string s;
    while (term.serial.DataWaiting() != 0 || !line.incoming.empty()) {
      if (term.serial.DataWaiting() != 0) {
        s += static_cast<char>(term.serial.ReadByte());
      } else {
        (void)tm.machine.clock.Now();
      }
    }
    return s;
  }

  platform::Display& display() { return tm.machine.display; }
  int Pixel(int x, int y) { return display().PointColour(x, y); }

  // Whether the text cell shows the character in the colour (on colour 0).
  bool CellShows(int row, int column, uint8_t c, int colour) {
    const int x0 = (column - 1) * platform::CellWidth;
    const int y0 = (row - 1) * platform::CellHeight;
    for (int dy = 0; dy < platform::CellHeight; ++dy) {
      for (int dx = 0; dx < platform::CellWidth; ++dx) {
        const bool on = (platform::Cp437Font[c][dy] >> (7 - dx)) & 1;
        if (Pixel(x0 + dx, y0 + dy) != (on ? colour : 0)) return false;
      }
    }
    return true;
  }
  bool TextAt(int row, int column, std::string_view text, int colour) {
    for (size_t i = 0; i < text.size(); ++i) {
      if (!CellShows(row, column + static_cast<int>(i), static_cast<uint8_t>(text[i]), colour)) {
        return false;
      }
    }
    return true;
  }

  TestMachine tm;
  ScriptLine line;
  Terminal term{tm.machine};
  std::string output;
  std::deque<std::pair<double, std::string>> timeline;
  double waited = 0;
};

// Runs a test in a fresh empty directory of its own (the terminal's current directory).
class ScratchDirectory {
 public:
  ScratchDirectory() : previous_(std::filesystem::current_path()) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    path_ = std::filesystem::temp_directory_path() /
            ("kota-protocol-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    std::filesystem::current_path(path_);
  }
  ~ScratchDirectory() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

}  // namespace kota::test
