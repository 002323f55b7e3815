// The 8250/16450 register model, reached through port I/O as a driver reaches it.
#include <gtest/gtest.h>

#include "platform/machine/Cpu.h"
#include "tests/support/FakeLine.h"

namespace kota::platform {
namespace {

using test::FakeLine;
namespace u = uart;

// Gives each test a CPU whose COM1 has a scripted line plugged in. Reg and SetReg go through the
// port space, so reads have their side effects: reading Data takes the received byte, and reading
// the modem status clears its change bits. An extra Reg call in a test can therefore alter what
// the next check sees.
class UartTest : public ::testing::Test {
 protected:
  void SetUp() override { cpu.Plug(1, &line); }
  uint8_t Reg(uint16_t offset) { return cpu.In(ComBase[0] + offset); }
  void SetReg(uint16_t offset, uint8_t value) { cpu.Out(ComBase[0] + offset, value); }

  Bus bus;
  Cpu cpu{bus};
  FakeLine line;
};

TEST_F(UartTest, PluggingAttachesAndTellsTheLineTheCurrentSettings) {
  EXPECT_EQ(line.AttachedBus(), &bus);
  EXPECT_EQ(line.modemControlCalls, 1);
  ASSERT_EQ(line.formats.size(), 1u);
  EXPECT_EQ(line.formats[0], (FakeLine::Format{u::ResetDivisor, u::ResetLineControl}));
}

TEST_F(UartTest, DivisorLatchUnderDlabReachesTheLineWhenDlabIsCleared) {
  SetReg(u::InterruptEnable, 0x01);
  // 0x83 is DLAB (bit 7) plus 0x03, the format. While DLAB is set, offsets 0 and 1 reach the
  // divisor latch, so the two writes below make 0x01 * 256 + 0x80 = 0x0180, or 384, which is 300
  // bits per second.
  SetReg(u::LineControl, 0x83);
  SetReg(u::Data, 0x80);
  SetReg(u::InterruptEnable, 0x01);  // divisor high byte, not the interrupt enable
  EXPECT_EQ(Reg(u::Data), 0x80);
  EXPECT_EQ(Reg(u::InterruptEnable), 0x01);
  EXPECT_EQ(line.formats.size(), 1u) << "nothing reported while DLAB is set";
  SetReg(u::LineControl, 0x03);
  EXPECT_EQ(cpu.UartAt(1).Divisor(), 0x0180);
  EXPECT_EQ(cpu.UartAt(1).InterruptEnableRegister(), 0x01);
  ASSERT_EQ(line.formats.size(), 2u);
  EXPECT_EQ(line.formats[1], (FakeLine::Format{0x0180, 0x03}));

  // Clearing DLAB again with nothing changed tells the line nothing new; a new format does.
  SetReg(u::LineControl, 0x83);
  SetReg(u::LineControl, 0x03);
  EXPECT_EQ(line.formats.size(), 2u);
  // 0x1B differs from 0x03 only in the parity bits, and the divisor stays the same, so a change of
  // format alone is enough for a report.
  SetReg(u::LineControl, 0x1B);
  ASSERT_EQ(line.formats.size(), 3u);
  EXPECT_EQ(line.formats[2], (FakeLine::Format{0x0180, 0x1B}));
}

TEST_F(UartTest, LineStatusShowsDataReadyAndTheTransmitterHoldingAByteUntilTheLineHasRoom) {
  EXPECT_EQ(Reg(u::LineStatus), u::LsrTransmitEmpty | u::LsrIdle);

  line.Send("A");
  bus.Boundary();  // the controller moves the byte into the receive register
  EXPECT_EQ(Reg(u::LineStatus), u::LsrDataReady | u::LsrTransmitEmpty | u::LsrIdle);
  EXPECT_EQ(Reg(u::Data), 'A');
  EXPECT_EQ(Reg(u::LineStatus) & u::LsrDataReady, 0);

  line.transmitReady = false;
  // Taken before the write, so the comparison at the end covers the whole way of the byte, from
  // the register to the line.
  const uint64_t activity = bus.ActivityCount();
  SetReg(u::Data, 'x');
  EXPECT_EQ(Reg(u::LineStatus) & (u::LsrTransmitEmpty | u::LsrIdle), 0);
  EXPECT_TRUE(line.sent.empty());
  line.transmitReady = true;
  // This status read is what moves the held 'x' on to the line, so it has to come before the look
  // at what was transmitted.
  EXPECT_EQ(Reg(u::LineStatus) & u::LsrTransmitEmpty, u::LsrTransmitEmpty);
  EXPECT_EQ(line.Transmitted(), "x");
  EXPECT_GT(bus.ActivityCount(), activity);

  // A held byte also leaves without anyone reading the status, once the line has room.
  line.transmitReady = false;
  SetReg(u::Data, 'y');
  line.transmitReady = true;
  cpu.PollLines();
  bus.Boundary();
  EXPECT_EQ(line.Transmitted(), "xy");
}

// Handing the line over, the UART's held byte goes to the line when it has room, else to the
// line's other user to send first; the received byte goes to that user too. Nothing is lost.
TEST_F(UartTest, AHandOverPassesOnTheBytesTheUartHolds) {
  for (const bool room : {true, false}) {
    SCOPED_TRACE(room ? "the line has room" : "the line keeps having no room");
    FakeLine other;
    cpu.Plug(2, &other);
    // Without room on the line, 'z' stays in the UART; otherwise it would go straight out and
    // there would be no held byte to hand over.
    other.transmitReady = false;
    cpu.Out(ComBase[1] + u::Data, 'z');
    other.transmitReady = room;
    other.Send("r");
    // Moves 'r' from the line into the receive register, so that HandOver finds it in the UART and
    // not on the line.
    bus.Boundary();
    std::vector<uint8_t> received, unsent;
    EXPECT_EQ(cpu.HandOver(2, received, unsent), &other);
    EXPECT_EQ(other.Transmitted(), room ? "z" : "");
    EXPECT_EQ(unsent, room ? std::vector<uint8_t>{} : std::vector<uint8_t>{'z'});
    EXPECT_EQ(received, std::vector<uint8_t>{'r'});
    cpu.TakeBack(2, &other, {});
    // The line lives for one round of the loop only, so the UART must let go of it before it is
    // destroyed.
    cpu.Plug(2, nullptr);
  }
}

TEST_F(UartTest, ModemStatusReportsLinesAndTheirChangesSinceTheLastRead) {
  struct Step {
    ModemLines lines;
    uint8_t expected;
  };
  // The order matters, as each change bit compares a step with the one before. In the fourth step
  // DCD falls and DSR rises while CTS stays, so only the first two have their delta bits set. RI
  // is different: it reports its fall, in the sixth step, and not its rise.
  const Step steps[] = {
      {{}, 0x00},
      {{.dcd = true, .cts = true}, u::MsrDcd | u::MsrCts | u::MsrDeltaDcd | u::MsrDeltaCts},
      {{.dcd = true, .cts = true}, u::MsrDcd | u::MsrCts},
      {{.dcd = false, .cts = true, .dsr = true},
       u::MsrCts | u::MsrDsr | u::MsrDeltaDcd | u::MsrDeltaDsr},
      {{.cts = true, .dsr = true, .ri = true},
       u::MsrCts | u::MsrDsr | u::MsrRi},  // RI rising: no delta
      {{.cts = true, .dsr = true}, u::MsrCts | u::MsrDsr | u::MsrTrailingRi},
      {{}, u::MsrDeltaCts | u::MsrDeltaDsr},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    line.lines = steps[i].lines;
    // One read per step: it clears the change bits, which is why the third step, with the same
    // lines as the second, shows none.
    EXPECT_EQ(Reg(u::ModemStatus), steps[i].expected) << "step " << i;
  }
}

TEST_F(UartTest, ModemControlDrivesTheLinesOutputs) {
  // Bit 0 is DTR, bit 1 is RTS and bit 3 is OUT2. 0x0B sets all three, and 0x08 then has to drop
  // both outputs although the register is not zero.
  const struct {
    uint8_t mcr;
    bool dtr, rts;
  } cases[] = {{0x0B, true, true}, {0x08, false, false}, {0x01, true, false}, {0x02, false, true}};
  for (const auto& c : cases) {
    SetReg(u::ModemControl, c.mcr);
    EXPECT_EQ(line.dtr, c.dtr) << int(c.mcr);
    EXPECT_EQ(line.rts, c.rts) << int(c.mcr);
    EXPECT_EQ(Reg(u::ModemControl), c.mcr);
  }
}

TEST_F(UartTest, InterruptIdentificationShowsReceivedDataOnlyWithTheInterruptEnabled) {
  EXPECT_EQ(Reg(u::InterruptId), u::IirNonePending);
  line.Send("z");
  bus.Boundary();
  EXPECT_EQ(Reg(u::InterruptId), u::IirNonePending);
  // The byte arrived before this write; enabling the interrupt afterwards still makes it show,
  // because the cause is the full register and not the moment of arrival.
  SetReg(u::InterruptEnable, u::IerReceivedData);
  EXPECT_EQ(Reg(u::InterruptId), u::IirReceivedData);
  EXPECT_TRUE(cpu.UartAt(1).DataReady());
  EXPECT_FALSE(cpu.UartAt(1).InterruptAsserted()) << "OUT2 gates the IRQ line";
  SetReg(u::ModemControl, u::McrOut2);
  EXPECT_TRUE(cpu.UartAt(1).InterruptAsserted());
}

TEST_F(UartTest, UartWithoutALineReceivesNothingAndDropsWhatItSends) {
  const uint16_t com2 = ComBase[1];
  EXPECT_EQ(cpu.In(com2 + u::ModemStatus), 0x00);
  cpu.Out(com2 + u::Data, 'q');
  // The transmitter reads as empty right after the write, so a program that waits for it before
  // each byte does not hang on a port with nothing plugged in.
  EXPECT_EQ(cpu.In(com2 + u::LineStatus), u::LsrTransmitEmpty | u::LsrIdle);
  cpu.Out(com2 + u::Scratch, 0x5A);
  EXPECT_EQ(cpu.In(com2 + u::Scratch), 0x5A);
  EXPECT_FALSE(cpu.ReceivePending());
  EXPECT_TRUE(line.sent.empty()) << "COM2's byte reached COM1's line";
}

TEST_F(UartTest, APollingProgramReadsTheLinesBytesInOrderOneAtATime) {
  line.received.assign({'a', 0, 'b'});  // no attention raised: the program polls
  std::string got;
  // The status read itself fetches the next byte when the register is empty. Inside the loop one
  // byte is thus in the register, and the line holds 2, then 1, then 0.
  while (Reg(u::LineStatus) & u::LsrDataReady) {
    // The register holds one byte; the rest wait on the line.
    EXPECT_EQ(line.received.size(), 2 - got.size());
    got += static_cast<char>(Reg(u::Data));
  }
  // The length is given because the text contains a zero byte, at which a plain literal would end
  // after 'a'.
  EXPECT_EQ(got, std::string_view("a\0b", 3));
  EXPECT_FALSE(cpu.ReceivePending());
}

TEST(UartRates, DivisorsAndRatesOfTheClock) {
  // A rate is possible only if it divides 115200 exactly and the quotient fits in 16 bits: 2 gives
  // 57600, but 1 would need 115200. Rates above the clock, zero and negative ones give 0.
  const struct {
    int32_t bitsPerSecond;
    uint16_t divisor;  // 0: the UART cannot make the rate
  } rates[] = {{115200, 1}, {57600, 2}, {2400, 48}, {2, 57600}, {1, 0},
               {115201, 0}, {0, 0},     {-9600, 0}, {3, 38400}};
  for (const auto& r : rates)
    EXPECT_EQ(u::DivisorFor(r.bitsPerSecond), r.divisor) << r.bitsPerSecond;

  // The way back rounds down: 115200 / 65535 is about 1.76 and gives 1. A divisor of 0 also gives
  // 1, the same as 65536 would, instead of dividing by zero.
  const struct {
    uint16_t divisor;
    int32_t bitsPerSecond;
  } latches[] = {{1, 115200}, {12, 9600}, {u::ResetDivisor, 9600}, {65535, 1}, {0, 1}};
  for (const auto& l : latches)
    EXPECT_EQ(u::BitsPerSecond(l.divisor), l.bitsPerSecond) << l.divisor;
}

}  // namespace
}  // namespace kota::platform
