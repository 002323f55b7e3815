// The graphics cursor belongs to the host: whatever the terminal draws of its own between two of
// the host's drawings (the activity pixel, the lamp, the text cursor, markers, panels, dialogs),
// a relative move of the host's next drawing starts where the host's last one left it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/devices/MouseDriver.h"
#include "protocol/CommandDispatcher.h"
#include "tests/core/CoreFixture.h"
#include "tests/peer/HostPacket.h"

namespace kota::test {
namespace {

using testpeer::Long;
using testpeer::Packet;
using testpeer::Words;

class GraphicsCursor : public CoreTest, public ::testing::WithParamInterface<int> {
 protected:
  // After "cls": a line drawn 10 to the right of the centre in colour 5.
  void ExpectDrawnFromTheCentre(const char* what) {
    for (int x = 320; x <= 330; ++x) EXPECT_EQ(Pixel(x, 240), 5) << what << ' ' << x;
    // (636, 4) itself is the activity pixel, of every colour in turn.
    for (int x = 637; x < 640; ++x) EXPECT_NE(Pixel(x, 4), 5) << what << ' ' << x;
  }
};

TEST_P(GraphicsCursor, StaysWhereTheHostsClearingPutIt) {
  const std::string cls = Packet(code::Cls);
  const std::string draw = Packet(code::Draw, "C5R10");
  std::string sysinfo;
  for (int k = 0; k < 20; ++k) sysinfo += Long(k);
  struct Case {
    const char* what;
    std::function<void()> between;
  };
  const Case cases[] = {
      {"bytes", [this] { ThenHost("text on the screen\r\n\x1b[2;5Hmore"); }},
      {"a click", [this] { ThenClick(100, 100, platform::LeftButton); }},
      {"a yes/no prompt",
       [this] {
         ThenHost(Packet(code::YesNo, "YOk?"));
         ThenKeys("y");
       }},
      {"a statistics panel",
       [&] {
         ThenHost(Packet(code::Sysinfo, sysinfo));
         ThenKeys("x");
       }},
      {"a list box",
       [this] {
         ThenHost(Packet(code::NewListBox, Words({50, 1}) + "T") + Packet(code::AddListBox, "one") +
                  Packet(code::SelectListBox));
         ThenClick(300, 185, platform::LeftButton);
       }},
      {"a marker on a list's arrow",
       [this] {
         ThenHost(Packet(code::NewListBox, Words({50, 1}) + "T") + Packet(code::AddListBox, "one") +
                  Packet(code::AddListBox, "two") + Packet(code::SelectListBox));
         ThenClick(330, 180, platform::LeftButton);
         ThenKeys("q");
       }},
  };
  // Each case on a terminal of its own.
  const Case& c = cases[GetParam()];
  ThenHost(cls);
  c.between();
  ThenHost(draw);
  ASSERT_EQ(RunTerminal(), 0) << c.what;
  ExpectDrawnFromTheCentre(c.what);
}

INSTANTIATE_TEST_SUITE_P(Between, GraphicsCursor, ::testing::Range(0, 6));

}  // namespace
}  // namespace kota::test
