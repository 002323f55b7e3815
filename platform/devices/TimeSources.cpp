#include "platform/devices/TimeSources.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace kota::platform {

double WrapTimeOfDay(double seconds) {
  if (!std::isfinite(seconds)) return 0;
  double t = std::fmod(seconds, SecondsPerDay);
  if (t < 0) t += SecondsPerDay;
  // A tiny negative value plus a day rounds to exactly a day, which is midnight again.
  if (t >= SecondsPerDay) t = 0;
  return t;
}

double RealTimeSource::SecondsSinceMidnight() {
  using namespace std::chrono;
  // The system clock counts from the Unix epoch; split one reading into whole seconds (for the
  // local calendar) and the fraction, so both come from the same instant.
  const auto sinceEpoch = system_clock::now().time_since_epoch();
  const auto whole = floor<seconds>(sinceEpoch);
  const double fraction = duration<double>(sinceEpoch - whole).count();
  const std::time_t wholeSeconds = static_cast<std::time_t>(whole.count());
  std::tm local{};
  if (localtime_r(&wholeSeconds, &local) == nullptr) return 0;
  // A leap second reads as the last second of its minute.
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return WrapTimeOfDay(local.tm_hour * 3600.0 + local.tm_min * 60.0 + second + fraction);
}

void VirtualTimeSource::Advance(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return;
  elapsed_ += seconds;
  now_ = WrapTimeOfDay(now_ + seconds);
}

}  // namespace kota::platform
