// The modem against arbitrary typing, time and host events (questions for the user among them):
// it never crashes, never dials out (the calls go to a fake host), never lets its output grow
// without bound, and reports carrier exactly while it is connected.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/lines/Modem.h"
#include "tests/lines/FakeLink.h"

using namespace kota::platform;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

class FuzzTime final : public TimeSource {
 public:
  double SecondsSinceMidnight() override { return now; }
  double now = SecondsPerDay - 20.0;  // midnight comes during a long input
};

// Control bytes of the input; every other byte is typed.
enum : uint8_t {
  WaitShort = 0xF0,  // half a second passes
  WaitLong,          // eleven seconds pass
  ToggleDtr,
  HostSends,  // the host of the current call sends the next input byte
  HostConnects,
  HostRefuses,
  HostGoes,
  ReadAll,
  HostAsks,  // the current call asks the user something; the next input byte picks what
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bus bus;
  FuzzTime time;
  Clock clock(bus, time);
  test::FakeDialer dialer;
  Modem modem(clock, ModemOptions{}, dialer.Dialer());
  modem.Attach(bus);
  bool dtr = true;
  modem.SetModemControl(dtr, true);

  auto call = [&]() -> test::FakeCall* {
    return dialer.calls.empty() || dialer.calls.back()->hungUp ? nullptr
                                                               : dialer.calls.back().get();
  };
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    switch (b) {
      case WaitShort:
      case WaitLong:
        time.now += b == WaitShort ? 0.5 : 11.0;
        if (time.now >= SecondsPerDay) time.now -= SecondsPerDay;
        break;
      case ToggleDtr:
        dtr = !dtr;
        modem.SetModemControl(dtr, true);
        break;
      case HostSends:
        if (call() != nullptr && i + 1 < size) call()->fromHost.push_back(data[++i]);
        break;
      case HostConnects:
      case HostRefuses:
      case HostGoes:
        if (call() != nullptr) {
          call()->state = b == HostConnects  ? HostLink::State::Connected
                          : b == HostRefuses ? HostLink::State::Refused
                                             : HostLink::State::Closed;
        }
        break;
      case ReadAll: {
        uint8_t byte = 0;
        for (size_t n = 0; modem.Receive(byte); ++n) Check(n <= Modem::OutputQueueSize + 65536);
        break;
      }
      case HostAsks:
        if (call() != nullptr && i + 1 < size) {
          const uint8_t kind = data[++i] % 4;
          call()->questions.push_back(
              LinkQuestion{static_cast<LinkQuestion::Kind>(kind), "Line\nAsked? "});
        }
        break;
      default:
        if (modem.TransmitReady()) modem.Transmit(b);
        break;
    }
    modem.ReceivePending();
    const ModemLines lines = modem.Status();
    const Modem::Mode mode = modem.CurrentMode();
    Check(lines.dcd == (mode == Modem::Mode::Online || mode == Modem::Mode::OnlineCommand));
    // Every live call is the modem's current one; the others were hung up.
    size_t live = 0;
    for (const auto& c : dialer.calls) live += !c->hungUp;
    Check(live <= 1);
    Check(live == 0 || mode != Modem::Mode::Command);
  }
  return 0;
}
