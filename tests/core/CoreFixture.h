#pragma once
// A terminal on the test machine, in a fresh directory of its own, with a scripted host behind
// COM 1. Tests either drive the screen emulation directly or run the terminal loop with a list
// of steps, one given each time the program has gone idle; when the steps are used up the run
// ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ScreenEmulator.h"
#include "core/StartUp.h"
#include "core/Terminal.h"
#include "core/TerminalLoop.h"
#include "platform/Cpu.h"
#include "platform/Font.h"
#include "platform/Line.h"
#include "tests/support/TestMachine.h"
#include "ui/Pointer.h"

namespace kota::test {

// The host at the far end of COM 1: what it sends arrives in order; what the terminal sends is
// kept. `onReceive` runs as each byte is taken by the UART.
class HostLine final : public platform::Line {
 public:
  void Send(std::string_view bytes) {
    incoming.insert(incoming.end(), bytes.begin(), bytes.end());
    if (bus_ != nullptr) bus_->RaiseAttention();
  }

  bool Receive(uint8_t& byte) override {
    if (incoming.empty()) return false;
    byte = static_cast<uint8_t>(incoming.front());
    incoming.pop_front();
    ++received;
    if (onReceive) onReceive(received);
    return true;
  }
  bool ReceivePending() override { return !incoming.empty(); }
  bool TransmitReady() override { return true; }
  void Transmit(uint8_t byte) override {
    sent.push_back(static_cast<char>(byte));
    if (onTransmit) onTransmit(byte);
  }
  platform::ModemLines Status() override { return lines; }
  void SetModemControl(bool dtr, bool) override { this->dtr = dtr; }
  void SetFormat(uint16_t d, uint8_t) override { divisor = d; }

  // What the terminal has sent since the last call.
  std::string TakeSent() { return std::exchange(sent, {}); }

  std::deque<char> incoming;
  std::string sent;
  uint64_t received = 0;
  bool dtr = false;
  uint16_t divisor = 0;
  std::function<void(uint64_t)> onReceive;
  std::function<void(uint8_t)> onTransmit;
  platform::ModemLines lines{.dcd = true, .cts = true, .dsr = true, .ri = false};
};

// Makes a fresh empty directory the current one for the life of the object.
class ScratchDirectory {
 public:
  ScratchDirectory() : previous_(std::filesystem::current_path()) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("kota-core-") + info->test_suite_name() + "-" + info->name() +
                       "-" + std::to_string(::getpid());
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    std::filesystem::current_path(path_);
  }
  ~ScratchDirectory() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline void WriteFile(const std::filesystem::path& path, std::string_view contents) {
  std::ofstream(path, std::ios::binary)
      .write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

class CoreTest : public ::testing::Test {
 protected:
  CoreTest() { tm.machine.cpu.Plug(1, &line); }
  ~CoreTest() override {
    term.serial.ClosePort();
    tm.machine.cpu.Plug(1, nullptr);
  }

  // A terminal ready for the screen emulation: graphics screen, port open, pointer shown.
  void Ready() {
    tm.machine.display.GraphicsMode();
    term.serial.SetLine(platform::ComBase[0], 2400);
    term.serial.OpenPort(platform::ComBase[0], platform::ComIrq[0], 0);
    term.MousePresent = tm.machine.mouse.Reset() == -1;
    ShowPointer(term);
  }

  // The bytes through the screen emulation, as the loop hands them over.
  void Emulate(std::string_view bytes) {
    HidePointer(term);
    for (const char c : bytes) ScreenEmulator(term, static_cast<uint8_t>(c));
    ShowPointer(term);
  }

  // One step given when the program has gone idle.
  void Then(std::function<void()> step) { steps.push_back(std::move(step)); }
  void ThenHost(std::string bytes) {
    Then([this, bytes] { line.Send(bytes); });
  }
  void ThenKeys(std::string keys) {
    Then([this, keys] { tm.TypeKeys(keys); });
  }
  void ThenScan(uint8_t scan) {
    Then([this, scan] { tm.PressScan(scan); });
  }
  // A press at (x, y) with the buttons, released once the program is idle again.
  void ThenClick(int x, int y, uint16_t buttons) {
    Then([this, x, y, buttons] { tm.Mouse(x, y, buttons); });
    Then([this, x, y] { tm.Mouse(x, y, 0); });
  }

  // Runs start-up and the terminal loop until the steps are used up; the halt status.
  int RunTerminal() {
    tm.onIdle = [this](TestMachine&) {
      if (steps.empty()) TestMachine::Halt(0);
      auto step = std::move(steps.front());
      steps.pop_front();
      step();
    };
    try {
      StartUp(term);
      for (;;) {
        InitPortAndScreen(term);
        if (TerminalLoop(term) == Next::Quit) return -1;
      }
    } catch (const platform::MachineHalt& halt) {
      return halt.status;
    }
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
  // Whether the row is blank from the column on.
  bool BlankFrom(int row, int column) {
    for (int c = column; c <= platform::TextColumns; ++c) {
      if (!CellShows(row, c, ' ', 0)) return false;
    }
    return true;
  }

  // The whole picture, for before/after comparisons.
  std::vector<uint8_t> Snapshot() {
    std::vector<uint8_t> out;
    for (int y = 0; y < platform::ScreenHeight; ++y) {
      out.insert(out.end(), display().Row(y), display().Row(y) + platform::ScreenWidth);
    }
    return out;
  }

  ScratchDirectory dir;
  TestMachine tm;
  HostLine line;
  Terminal term{tm.machine};
  std::deque<std::function<void()>> steps;
};

}  // namespace kota::test
