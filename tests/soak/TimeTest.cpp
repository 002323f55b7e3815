// Time: a terminal left with a connection while the host sends a byte a minute, through the
// clock's midnight wrap, for a day of virtual time under `make soak` (three hours here). Its
// clock keeps the virtual time without drift and its size does not grow with the time.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/soak/SoakSupport.h"
#include "tests/support/ScratchDirectory.h"

namespace kota::soak {
namespace {

constexpr double Start = 23.5 * 3600;  // half an hour before midnight
constexpr double SecondsPerDay = 86400;
constexpr double TimeLimitSeconds = 1800;

struct Idle {
  RunResult run;
  double clock = -1;  // the terminal's clock at the end, as its state gives it
};

Idle RunIdle(const fs::path& dir, int minutes) {
  std::string script;
  for (int m = 0; m < minutes; ++m) script += "host \".\"\nadvance 60\n";
  script += "state state.json\n";
  WriteText(dir / "idle.kts", script);
  Idle idle;
  char start[32];
  std::snprintf(start, sizeof start, "%.1f", Start);
  idle.run = RunHeadless(dir, {"--clock", start, "--script", "idle.kts"}, TimeLimitSeconds);
  const std::string state = ReadText(dir / "state.json");
  const size_t at = state.find("\"clock\":");
  if (at != std::string::npos) idle.clock = std::strtod(state.c_str() + at + 8, nullptr);
  return idle;
}

TEST(SoakTime, ADayWithAByteAMinuteNeitherDriftsNorGrows) {
  const int minutes = static_cast<int>(Scaled(180, 24 * 60));
  test::ScratchDirectory dir;
  const OwnFiles own = OwnFiles::Plant(dir.path());
  const Idle shortRun = RunIdle(dir.path(), 10);
  const Idle longRun = RunIdle(dir.path(), minutes);
  const double expected = std::fmod(Start + minutes * 60.0, SecondsPerDay);
  Figure(
      "idle %d minutes of virtual time, a byte a minute, across midnight: clock off by %.3f s, "
      "peak %ld KiB (%ld KiB after 10 minutes), %.1f s",
      minutes, longRun.clock - expected, longRun.run.peakKb, shortRun.run.peakKb,
      longRun.run.seconds);
  EXPECT_EQ(shortRun.run.status, 0);
  EXPECT_EQ(longRun.run.status, 0);
  EXPECT_NEAR(longRun.clock, expected, 1.0);
  // No growth with the time: within a megabyte of the ten-minute run.
  EXPECT_TRUE(PeakWithin(longRun.run.peakKb, shortRun.run.peakKb + 1024)) << longRun.run.peakKb;
  own.ExpectWhole(dir.path());
}

}  // namespace
}  // namespace kota::soak
