#include "protocol/PacketCollector.h"

#include <algorithm>
#include <string_view>

#include "core/HostBytes.h"
#include "platform/devices/Clock.h"
#include "protocol/CommandDispatcher.h"
#include "protocol/ProtocolContext.h"

namespace kota {

namespace {

bool IsDownloadCode(uint8_t c) {
  return c == code::Vhdr || c == code::Vdata;
}

}  // namespace

void CollectPacket(ProtocolContext& term, CollectMode mode) {
  SerialPort& serial = term.serial;
  platform::Clock& clock = term.machine.clock;
  char* const text =
      (mode == CollectMode::Full ? term.packetTexts.full : term.packetTexts.download).get();
  size_t length = 0;

  // The next byte, as soon as the host sends it; false once the packet has been silent for
  // PacketIdleSeconds. The silence is timed from the first empty poll after a byte, so the clock
  // is read only while nothing is waiting.
  bool byteSinceClock = true;
  double silenceStart = 0;
  auto next = [&](uint8_t& b) {
    for (;;) {
      if (serial.DataWaiting()) [[likely]] {
        b = static_cast<uint8_t>(serial.ReadByte());
        byteSinceClock = true;
        return true;
      }
      const double now = clock.Now();
      if (byteSinceClock) {
        byteSinceClock = false;
        silenceStart = now;
        continue;
      }
      if (platform::SecondsElapsed(silenceStart, now) >= PacketIdleSeconds) return false;
    }
  };

  uint8_t b;
  if (!next(b)) return;
  // The code byte and the fixed part, in which an end byte is data; 0 (any end byte ends the
  // packet) for a code without arguments or without a command.
  size_t expected = 0;
  if (b >= 1 && b < CommandCodes) {
    const int count = term.commandTable.counts[b];
    if (count > 0) expected = 2 * static_cast<size_t>(count) + 1;
  }
  // The pump takes nothing but the download commands; the rest stays in the buffer.
  if (mode == CollectMode::Download && !IsDownloadCode(b)) return;

  bool tooLong = false;
  for (;;) {
    if (b == PacketEndByte && length >= expected) [[unlikely]] {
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
    // Inside the fixed part every byte is data: what the ring holds of it goes straight into
    // the packet, as byte after byte would (bench_DownloadBench shows it).
    if (length < expected) {
      const size_t read = serial.ReadBytes(reinterpret_cast<uint8_t*>(text) + length,
                                           std::min(expected, PacketTextLimit) - length);
      length += read;
      if (read != 0) byteSinceClock = true;
    }
    if (!next(b)) return;
  }
}

}  // namespace kota
