#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/headless/ScriptLine.h"
#include "platform/machine/Cpu.h"
#include "platform/machine/Line.h"

namespace kota::platform {

// One far end (the script's remote end, the built-in modem or a serial device) behind all four
// COM ports of the headless machine, as if one cable reached every port.
//
// Every UART takes bytes from its line whenever its receive register is free, so a far end
// shared naively would hand its bytes to whichever ports happen to ask. Received bytes go to
// one port instead: the one that most recently raised DTR (the port the terminal opened; closing
// a port leaves DTR as it was). Until a port raises DTR the bytes wait. Transmitted bytes from
// any port reach the far end and are recorded.
//
// The receiving port takes the far end's bytes through the far end's own window; the others
// show the silent window.
class SharedLine {
 public:
  // `realTime`: the far end is a real connection; the time of the last byte either way is kept
  // so the headless machine can wait until it has been quiet.
  SharedLine(Line& far, bool realTime);
  // The script's remote end, reached without a virtual call on the per-byte path.
  explicit SharedLine(ScriptLine& far);
  SharedLine(const SharedLine&) = delete;
  SharedLine& operator=(const SharedLine&) = delete;

  Line& Port(int com) { return ports_[static_cast<size_t>(com - 1)]; }
  Line& Far() { return far_; }

  // Every byte the terminal has transmitted, on any port.
  const std::string& Sent() const { return sent_; }
  // The port that receives, 1..4, or 0 while no port has raised DTR.
  int ReceivingPort() const { return receiving_; }
  // When a byte last went either way; for received bytes, when the receiving port last had to
  // ask the far end (it then takes what the far end has ready, a window at a time).
  std::chrono::steady_clock::time_point LastTraffic() const { return lastTraffic_; }

 private:
  class Endpoint final : public Line {
   public:
    void Attach(Bus& bus) override { owner_->Attach(bus); }
    bool Receive(uint8_t& byte) override { return owner_->Receive(com_, byte); }
    bool ReceivePending() override { return owner_->ReceivePending(com_); }
    bool TransmitReady() override { return owner_->far_.TransmitReady(); }
    void Transmit(uint8_t byte) override { owner_->Transmit(byte); }
    ModemLines Status() override { return owner_->far_.Status(); }
    void SetModemControl(bool dtr, bool rts) override { owner_->SetModemControl(com_, dtr, rts); }
    void SetFormat(uint16_t divisor, uint8_t lineControl) override {
      owner_->far_.SetFormat(divisor, lineControl);
    }

   private:
    friend class SharedLine;
    void ReceiveThrough(ReceiveWindow* window) { window_ = window; }
    void ReceiveNothing() { window_ = &silentWindow_; }
    SharedLine* owner_ = nullptr;
    int com_ = 0;
  };

  void Attach(Bus& bus);
  bool Receive(int com, uint8_t& byte) {
    if (com != receiving_) return false;
    if (script_ != nullptr) return script_->Receive(byte);
    return ReceiveFromFar(byte);
  }
  bool ReceiveFromFar(uint8_t& byte);
  bool ReceivePending(int com) { return com == receiving_ && far_.ReceivePending(); }
  void Transmit(uint8_t byte);
  void SetModemControl(int com, bool dtr, bool rts);

  Line& far_;
  ScriptLine* script_ = nullptr;
  bool realTime_;
  bool attached_ = false;
  int receiving_ = 0;
  std::array<Endpoint, ComPorts> ports_;
  std::string sent_;
  std::chrono::steady_clock::time_point lastTraffic_ = std::chrono::steady_clock::now();
};

}  // namespace kota::platform
