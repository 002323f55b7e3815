// The script's remote end and the one far end shared by the four ports.
#include <gtest/gtest.h>

#include <string>

#include "platform/headless/ScriptLine.h"
#include "platform/headless/SharedLine.h"
#include "platform/machine/Cpu.h"
#include "platform/machine/FastPaths.h"
#include "tests/headless/SessionSupport.h"

namespace kota::platform {
namespace {

std::string Drain(Line& line) {
  std::string out;
  uint8_t byte = 0;
  while (line.Receive(byte)) out += static_cast<char>(byte);
  return out;
}

TEST(ScriptLine, SendsStringsAndFilesInOrder) {
  kota::test::ScratchDirectory dir;
  std::string big;
  for (size_t i = 0; i < 2 * ScriptLine::ChunkBytes + 5; ++i) big += static_cast<char>(i % 251);
  kota::test::WriteFile("big.bin", big);
  kota::test::WriteFile("empty.bin", "");

  ScriptLine line;
  EXPECT_FALSE(line.Pending());
  std::string error;
  line.Send("one");
  ASSERT_TRUE(line.SendFile("empty.bin", error)) << error;
  ASSERT_TRUE(line.SendFile("big.bin", error)) << error;
  line.Send("");
  line.Send("two");
  EXPECT_FALSE(line.SendFile("missing.bin", error));
  EXPECT_NE(error.find("missing.bin"), std::string::npos);
  EXPECT_TRUE(line.ReceivePending());
  EXPECT_EQ(Drain(line), "one" + big + "two");
  EXPECT_FALSE(line.Pending());

  // Carrier and clear-to-send start on; the script sets them.
  EXPECT_TRUE(line.Status().dcd);
  EXPECT_TRUE(line.Status().cts);
  line.SetCarrier(false);
  line.SetCts(false);
  EXPECT_FALSE(line.Status().dcd);
  EXPECT_FALSE(line.Status().cts);
}

TEST(SharedLine, BytesGoToThePortThatRaisedDtr) {
  ScriptLine far;
  SharedLine shared(far, false);
  far.Send("ab");
  // No port has raised DTR yet: the bytes wait.
  for (int com = 1; com <= ComPorts; ++com) EXPECT_FALSE(shared.Port(com).ReceivePending());
  EXPECT_EQ(Drain(shared.Port(1)), "");

  shared.Port(2).SetModemControl(true, true);
  EXPECT_EQ(shared.ReceivingPort(), 2);
  EXPECT_EQ(Drain(shared.Port(1)), "");
  uint8_t byte = 0;
  ASSERT_TRUE(shared.Port(2).Receive(byte));
  EXPECT_EQ(byte, 'a');

  // Another port opened later takes over; a port that lowers DTR does not take it back.
  shared.Port(4).SetModemControl(true, false);
  shared.Port(2).SetModemControl(false, false);
  EXPECT_EQ(shared.ReceivingPort(), 4);
  EXPECT_EQ(Drain(shared.Port(2)), "");
  EXPECT_EQ(Drain(shared.Port(4)), "b");

  // What any port transmits is recorded, and every port sees the same modem lines.
  shared.Port(1).Transmit('x');
  shared.Port(4).Transmit('y');
  EXPECT_EQ(shared.Sent(), "xy");
  far.SetCarrier(false);
  EXPECT_FALSE(shared.Port(3).Status().dcd);
}

TEST(SharedLine, APortTakesTheFarEndsBytesOnlyWhileItReceives) {
  // The UART takes bytes with Take, from the far end's window when it can; the window must
  // follow the receiving port, whichever way the far end is reached.
  for (const bool direct : {true, false}) {
    SCOPED_TRACE(direct ? "script line reached directly" : "far end as a line");
    ScriptLine far;
    SharedLine directShared(far);
    SharedLine lineShared(static_cast<Line&>(far), false);
    SharedLine& shared = direct ? directShared : lineShared;
    auto take = [&](int com) {
      std::string out;
      uint8_t byte = 0;
      while (LineFastPath::Take(shared.Port(com), byte)) out += static_cast<char>(byte);
      return out;
    };
    uint8_t byte = 0;
    far.Send("abc");
    EXPECT_FALSE(LineFastPath::Take(shared.Port(1), byte));
    shared.Port(1).SetModemControl(true, true);
    ASSERT_TRUE(LineFastPath::Take(shared.Port(1), byte));
    EXPECT_EQ(byte, 'a');
    // Port 3 takes over: the rest of the span already in the window is its, not port 1's.
    shared.Port(3).SetModemControl(true, true);
    EXPECT_FALSE(LineFastPath::Take(shared.Port(1), byte));
    EXPECT_FALSE(shared.Port(1).ReceivePending());
    EXPECT_TRUE(shared.Port(3).ReceivePending());
    EXPECT_EQ(take(3), "bc");
    far.Send("de");
    EXPECT_EQ(take(1), "");
    EXPECT_EQ(take(3), "de");
    // Port 1 raising DTR again takes the stream back where it is.
    far.Send("fg");
    ASSERT_TRUE(LineFastPath::Take(shared.Port(3), byte));
    EXPECT_EQ(byte, 'f');
    shared.Port(1).SetModemControl(true, true);
    EXPECT_EQ(take(3), "");
    EXPECT_EQ(take(1), "g");
    EXPECT_FALSE(far.Pending());
  }
}

// The ports that do not receive are left out when the UARTs take bytes from their lines; a byte
// one of them holds for a far end without room still goes out once there is room.
TEST(SharedLine, PortsThatDoNotReceiveStillSendWhatTheyHold) {
  struct Far final : Line {
    bool ready = false;
    std::string sent;
    bool Receive(uint8_t&) override { return false; }
    bool ReceivePending() override { return false; }
    bool TransmitReady() override { return ready; }
    void Transmit(uint8_t byte) override { sent += static_cast<char>(byte); }
    ModemLines Status() override { return {}; }
    void SetModemControl(bool, bool) override {}
    void SetFormat(uint16_t, uint8_t) override {}
  } far;
  SharedLine shared(far, false);
  Bus bus;
  Cpu cpu(bus);
  for (int com = 1; com <= ComPorts; ++com) cpu.Plug(com, &shared.Port(com));
  cpu.Out(ComBase[1] + uart::ModemControl, uart::McrDtr);  // port 2 receives
  cpu.Out(ComBase[0] + uart::Data, 'x');
  EXPECT_TRUE(cpu.UartAt(1).TransmitHeld());
  far.ready = true;
  bus.RaiseAttention();
  bus.Boundary();
  EXPECT_FALSE(cpu.UartAt(1).TransmitHeld());
  EXPECT_EQ(far.sent, "x");
  EXPECT_EQ(shared.Sent(), "x");
}

}  // namespace
}  // namespace kota::platform
