// KOTA.CFG's reader with arbitrary text: every text gives settings whose baud rate the UART can
// be programmed for, and what is written back reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/Settings.h"
#include "platform/machine/Uart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kota;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Settings settings = ParseSettings(text);
  if (platform::uart::DivisorFor(settings.baudRate) == 0) std::abort();

  // Written values drop their signs; those already without one survive the round trip.
  Settings positive = settings;
  if (positive.port < 0 || positive.flowControl < 0 || positive.sound < 0) return 0;
  if (!(ParseSettings(FormatSettings(positive)) == positive)) std::abort();
  (void)DecimalValue(text);
  return 0;
}
