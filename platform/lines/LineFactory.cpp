/*
 * Chooses between the built-in modem and a serial device by a setting's text.
 */
#include "platform/lines/LineFactory.h"

namespace kota::platform {

std::unique_ptr<Line> MakeLine(std::string_view text, const Clock& clock, std::string& error,
                               const ModemOptions& modem) {
  // The match is exact, so "Modem" is taken as a device path.
  if (text == ModemLineName) return MakeModem(clock, modem);
  return OpenDeviceLine(text, error);
}

}  // namespace kota::platform
