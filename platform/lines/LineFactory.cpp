#include "platform/lines/LineFactory.h"

namespace kota::platform {

std::unique_ptr<Line> MakeLine(std::string_view text, const Clock& clock, std::string& error) {
  if (text == ModemLineName) return MakeModem(clock);
  return OpenDeviceLine(text, error);
}

}  // namespace kota::platform
