#include "protocol/PacketCollector.h"

#include <array>
#include <string_view>

#include "core/Terminal.h"
#include "platform/Clock.h"
#include "protocol/CommandDispatcher.h"

namespace kota {

namespace {

// The byte that ends a packet.
constexpr uint8_t EndByte = 13;

// The packet texts, one for the terminal loop's collection and one for the background pump's,
// which may run while a command of the loop's packet waits in a dialog. Fixed buffers, so that
// collecting allocates nothing and a byte is stored with one write.
struct PacketText {
  std::array<char, PacketTextLimit> bytes;
};

PacketText& TextFor(CollectMode mode) {
  static PacketText full;
  static PacketText download;
  return mode == CollectMode::Full ? full : download;
}

bool IsDownloadCode(uint8_t c) {
  return c == code::Vhdr || c == code::Vdata;
}

}  // namespace

void CollectPacket(Terminal& term, CollectMode mode) {
  SerialPort& serial = term.serial;
  platform::Clock& clock = term.machine.clock;
  char* const text = TextFor(mode).bytes.data();
  size_t length = 0;

  size_t expected = 0;  // the code byte and the fixed part; 0 until the code is known
  bool codeTaken = false;
  bool tooLong = false;
  // The silence is timed from the first empty poll after a byte, so the clock is read only
  // while nothing is waiting.
  bool byteSinceClock = true;
  double silenceStart = 0;

  for (;;) {
    if (serial.DataWaiting() != 0) {
      const auto b = static_cast<uint8_t>(serial.ReadByte());
      byteSinceClock = true;
      if (!codeTaken) [[unlikely]] {
        codeTaken = true;
        if (b >= 1 && b <= code::Highest) {
          const int count = term.commandTable.counts[b];
          if (count > 0) expected = 2 * static_cast<size_t>(count) + 1;
        }
        // The pump takes nothing but the download commands; the rest stays in the buffer.
        if (mode == CollectMode::Download && !IsDownloadCode(b)) return;
      }
      if (b == EndByte && (expected == 0 || length >= expected)) [[unlikely]] {
        if (length != 0 && !tooLong &&
            (mode == CollectMode::Full || IsDownloadCode(static_cast<uint8_t>(text[0])))) {
          DispatchCommand(term, std::string_view(text, length));
        }
        return;
      }
      if (length < PacketTextLimit) [[likely]] {
        text[length++] = static_cast<char>(b);
      } else {
        tooLong = true;
      }
      continue;
    }

    const double now = clock.Now();
    if (byteSinceClock) {
      byteSinceClock = false;
      silenceStart = now;
      continue;
    }
    double silence = now - silenceStart;
    if (silence < 0) silence += platform::SecondsPerDay;  // past midnight
    if (silence >= PacketIdleSeconds) return;
  }
}

}  // namespace kota
