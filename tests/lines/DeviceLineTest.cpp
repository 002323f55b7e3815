/*
 * Tests the serial device line in two parts. The format tests feed tables to the conversions from
 * divisor, line control byte and device bits, with no device open. The others open real paths: two
 * that must be refused, then pseudo-terminals where the line holds the slave side and PtyPeer
 * plays the far end. Those run in real time, so their waits are bounded by Patience.
 */
#include "platform/lines/DeviceLine.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/lines/LineFactory.h"
#include "tests/lines/LineTestSupport.h"
#include "tests/peer/PtyPeer.h"

namespace kota::platform {
namespace {

using test::TakeCount;
using test::Type;
using test::WaitFor;
using testpeer::PtyPeer;

constexpr double Patience = 10.0;

TEST(DeviceLineFormat, SpeedIsTheNearestStandardOneToTheDivisor) {
  struct Case {
    uint16_t divisor;
    uint32_t bps;
    speed_t code;
  };
  // The speed asked for is 115200 divided by the divisor. Divisor 5 gives 23040, which is 3840
  // from 19200 but 15360 from 38400. Results below the slowest speed, such as about 1.8 for 65535,
  // end at 50.
  const Case cases[] = {
      {1, 115200, B115200}, {2, 57600, B57600}, {3, 38400, B38400},
      {6, 19200, B19200},   {12, 9600, B9600},  {48, 2400, B2400},
      {96, 1200, B1200},    {384, 300, B300},   {5, 19200, B19200},  // 23040 asked
      {4, 19200, B19200},  // 28800 asked, halfway: the slower speed
      {7, 19200, B19200},  // 16457
      {1047, 110, B110},   // 110.03
      {0, 50, B50},        // 65536 as the divisor
      {65535, 50, B50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.divisor);
    const DeviceSpeed speed = SpeedForDivisor(c.divisor);
    EXPECT_EQ(speed.bitsPerSecond, c.bps);
    EXPECT_EQ(speed.code, c.code);
  }
}

TEST(DeviceLineFormat, LineControlBecomesWordLengthStopBitsAndParity) {
  struct Case {
    uint8_t lcr;
    tcflag_t flags;
  };
  // Bits 0 and 1 hold the word length less five, bit 2 the second stop bit, bit 3 parity, bit 4
  // even parity and bit 5 fixed parity. 0x1A is 11010 in binary: length 2 gives 7 bits, with
  // parity on and even, so PARODD stays clear.
  const Case cases[] = {
      {0x03, CS8},  // 8N1
      {0x00, CS5},  // 5N1
      {0x01, CS6},
      {0x1A, CS7 | PARENB},                    // 7E1
      {0x0B, CS8 | PARENB | PARODD},           // 8O1
      {0x07, CS8 | CSTOPB},                    // 8N2
      {0x2B, CS8 | PARENB | PARODD | CMSPAR},  // mark
      {0x3B, CS8 | PARENB | CMSPAR},           // space
      {0x33, CS8},                             // parity select bits without parity enable
  };
  constexpr tcflag_t Format = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.lcr));
    // CS5 is zero, so starting with the whole mask set shows whether old size bits are cleared and
    // not merely added to.
    for (tcflag_t before : {tcflag_t{0}, Format}) {  // whatever was set before is replaced
      termios settings{};
      settings.c_cflag = before | CREAD | CLOCAL;
      ApplyLineControl(settings, c.lcr);
      EXPECT_EQ(settings.c_cflag & Format, c.flags);
      EXPECT_EQ(settings.c_cflag & (CREAD | CLOCAL), tcflag_t{CREAD | CLOCAL});
    }
  }
}

TEST(DeviceLineFormat, ModemLinesComeFromTheDeviceBits) {
  struct Case {
    int bits;
    ModemLines lines;
  };
  // The last case also sets DTR and RTS, which are the computer's own outputs and must not show up
  // among the lines read.
  const Case cases[] = {
      {0, {}},
      {TIOCM_CAR, {.dcd = true}},
      {TIOCM_CTS, {.cts = true}},
      {TIOCM_DSR | TIOCM_RNG, {.dsr = true, .ri = true}},
      {TIOCM_CAR | TIOCM_CTS | TIOCM_DSR | TIOCM_DTR | TIOCM_RTS,
       {.dcd = true, .cts = true, .dsr = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(ModemLinesFromDevice(c.bits), c.lines);
  }
}

TEST(DeviceLine, RefusesWhatIsNoSerialDevice) {
  std::string error;
  EXPECT_EQ(OpenDeviceLine("/dev/no-such-tty", error), nullptr);
  EXPECT_NE(error.find("/dev/no-such-tty"), std::string::npos) << error;
  error.clear();
  // /dev/null opens without trouble, so this refusal has to come from the check for a terminal,
  // not from a failed open.
  EXPECT_EQ(OpenDeviceLine("/dev/null", error), nullptr);
  EXPECT_EQ(error, "/dev/null is not a serial device");
}

TEST(DeviceLine, APseudoTerminalIsARawLineWithCarrier) {
  PtyPeer peer;
  ASSERT_TRUE(peer.Valid());
  std::string error;
  auto line = DeviceLine::Open(peer.SlavePath(), error);
  ASSERT_NE(line, nullptr) << error;
  EXPECT_FALSE(line->HasModemLines());
  // With no modem lines to ask, the line reports carrier, CTS and DSR as on.
  const ModemLines lines = line->Status();
  EXPECT_TRUE(lines.dcd);
  EXPECT_TRUE(lines.cts);
  EXPECT_TRUE(lines.dsr);

  // Divisor 48 is 2400 bps and 0x1A is 7E1, yet all 256 values must still cross below.
  line->SetFormat(48, 0x1A);
  EXPECT_EQ(line->BitsPerSecond(), 2400u);
  const auto settings = peer.SlaveSettings();
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(cfgetospeed(&*settings), speed_t{B2400});
  // Canonical mode would hold bytes back until a line end, echo would send them back to the peer,
  // and ISIG would turn 0x03 into a signal.
  EXPECT_EQ(settings->c_lflag & (ICANON | ECHO | ISIG), tcflag_t{0});
  // ICRNL would turn 13 into 10, and IXON would take 0x11 and 0x13 as flow control.
  EXPECT_EQ(settings->c_iflag & (ICRNL | IXON), tcflag_t{0});
  EXPECT_NE(settings->c_cflag & CLOCAL, tcflag_t{0});

  // Every byte value, both ways, unchanged.
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  ASSERT_TRUE(peer.Write({reinterpret_cast<const uint8_t*>(all.data()), all.size()}, Patience));
  EXPECT_EQ(TakeCount(*line, all.size(), Patience), all);
  for (char c : all) {
    ASSERT_TRUE(WaitFor([&] { return line->TransmitReady(); }, Patience));
    line->Transmit(static_cast<uint8_t>(c));
  }
  const std::vector<uint8_t> got = peer.Read(all.size(), Patience);
  EXPECT_EQ(std::string(got.begin(), got.end()), all);
}

TEST(DeviceLine, NothingIsLostWhenTheProgramFallsBehind) {
  PtyPeer peer;
  ASSERT_TRUE(peer.Valid());
  std::string error;
  auto line = OpenDeviceLine(peer.SlavePath(), error);
  ASSERT_NE(line, nullptr) << error;
  // Several times the line's queue, written while nobody reads: the writer has to wait.
  std::vector<uint8_t> stream(5 * DeviceLine::ReceiveQueueSize);
  for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<uint8_t>(i * 31 + i / 997);
  bool written = false;
  // The write needs its own thread: it blocks once the buffers are full, and only the reading
  // below frees them.
  std::thread writer([&] { written = peer.Write(stream, 3 * Patience); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::string got = TakeCount(*line, stream.size(), 3 * Patience);
  // written is a plain bool, so it may be read only after the join.
  writer.join();
  EXPECT_TRUE(written);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both streams.
  EXPECT_TRUE(got == std::string(stream.begin(), stream.end()));
  EXPECT_EQ(got.size(), stream.size());
}

TEST(DeviceLine, CarrierGoesWhenTheFarEndCloses) {
  PtyPeer peer;
  ASSERT_TRUE(peer.Valid());
  std::string error;
  auto line = OpenDeviceLine(peer.SlavePath(), error);
  ASSERT_NE(line, nullptr) << error;
  ASSERT_TRUE(line->Status().dcd);
  const uint8_t last[] = {'b', 'y', 'e'};
  ASSERT_TRUE(peer.Write(last, Patience));
  EXPECT_EQ(TakeCount(*line, 3, Patience), "bye");
  peer.Close();
  // The close is noticed some time later, so the test polls for the loss of carrier.
  EXPECT_TRUE(WaitFor([&] { return !line->Status().dcd; }, Patience));
  Type(*line, "into the void");  // goes nowhere, harms nothing
}

}  // namespace
}  // namespace kota::platform
