// The serial port driver against the emulated UART, its port accesses read back from the trace.
#include "serial/SerialPort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/devices/Clock.h"
#include "platform/machine/Cpu.h"
#include "tests/machine/WindowLine.h"
#include "tests/support/FakeLine.h"

namespace kota {
namespace {

using platform::PortAccess;
using test::FakeLine;
namespace u = platform::uart;

constexpr uint16_t Com1 = 0x3F8, Com2 = 0x2F8, Com3 = 0x3E8;

PortAccess R(uint16_t port, uint8_t value, bool enabled) {
  return {PortAccess::Kind::Read, port, value, enabled};
}
PortAccess W(uint16_t port, uint8_t value, bool enabled) {
  return {PortAccess::Kind::Write, port, value, enabled};
}

// A clock that moves on by step at every reading, so a wait on it ends; onRead lets a test
// change the world while the program waits.
class RisingTime final : public platform::TimeSource {
 public:
  double SecondsSinceMidnight() override {
    const double now = now_;
    now_ += step;
    if (now_ >= platform::SecondsPerDay) now_ -= platform::SecondsPerDay;
    ++reads;
    if (onRead) onRead(reads);
    return now;
  }
  void Set(double t) { now_ = t; }

  double step = 0.01;
  long reads = 0;
  std::function<void(long)> onRead;

 private:
  double now_ = 43200.0;
};

class SerialPortTest : public ::testing::Test {
 protected:
  SerialPortTest() {
    cpu.Plug(1, &line);
    cpu.SetVector(12, previous);
  }

  // What the trace has logged since the last call.
  std::vector<PortAccess> Take() {
    std::vector<PortAccess> t;
    t.swap(trace);
    return t;
  }
  void Open(uint16_t base = Com1, int irq = 4, int flow = 0) {
    port.SetLine(base, 2400);
    port.OpenPort(base, irq, flow);
    port.SetDtr(true);
  }
  // Everything the ring holds, read as the terminal loop reads it.
  std::string Drain() {
    std::string got;
    while (port.DataWaiting()) got += static_cast<char>(port.ReadByte());
    return got;
  }

  static void Previous(void*) {}
  const platform::InterruptHandler previous{&Previous, nullptr};
  platform::Bus bus;
  FakeLine line;
  RisingTime time;
  platform::Clock clock{bus, time};
  std::vector<PortAccess> trace;
  platform::Cpu cpu{bus};
  SerialPort port{cpu, clock};
};

TEST_F(SerialPortTest, SetLineProgramsTheDivisorUnderDlabThen8N1) {
  const struct {
    int32_t baud;
    uint16_t divisor;
  } cases[] = {{1200, 96},
               {2400, 48},
               {9600, 12},
               {19200, 6},
               {38400, 3},
               {115200, 1},
               // Rates the UART cannot make get the nearest it can, never a zero divisor.
               {0, 0xFFFF},
               {-2400, 0xFFFF},
               {1, 0xFFFF},
               {230400, 1}};
  for (const auto& c : cases) {
    cpu.SetTrace(&trace);
    port.SetLine(Com1, c.baud);
    cpu.SetTrace(nullptr);
    const uint8_t lo = c.divisor & 0xFF, hi = c.divisor >> 8;
    const std::vector<PortAccess> expected = {R(Com1 + 3, 0x03, true), W(Com1 + 3, 0x83, true),
                                              W(Com1 + 0, lo, true), W(Com1 + 1, hi, true),
                                              W(Com1 + 3, 0x03, true)};
    EXPECT_EQ(Take(), expected) << c.baud;
    EXPECT_EQ(line.formats.back(), (FakeLine::Format{c.divisor, 0x03})) << c.baud;
  }
}

TEST_F(SerialPortTest, OpenAndCloseRunTheirSequencesWithInterruptsDisabled) {
  port.SetLine(Com1, 2400);
  cpu.SetTrace(&trace);
  port.OpenPort(Com1, 4, 1);
  EXPECT_EQ(Take(), (std::vector<PortAccess>{R(Com1 + 3, 0x03, false), W(Com1 + 3, 0x03, false),
                                             W(Com1 + 1, 0x01, false), W(Com1 + 4, 0x0B, false),
                                             R(0x21, 0xB8, false), W(0x21, 0xA8, false)}));
  EXPECT_TRUE(cpu.InterruptsEnabled());
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(cpu.GetVector(12), (platform::InterruptHandler{&SerialPort::ReceiveInterrupt, &port}));
  EXPECT_TRUE(line.dtr && line.rts);

  port.SetDtr(false);
  port.SetDtr(true);
  EXPECT_EQ(Take(), (std::vector<PortAccess>{R(Com1 + 4, 0x0B, true), W(Com1 + 4, 0x0A, true),
                                             R(Com1 + 4, 0x0A, true), W(Com1 + 4, 0x0B, true)}));

  port.ClosePort();
  EXPECT_EQ(Take(), (std::vector<PortAccess>{W(Com1 + 1, 0x00, false), R(0x21, 0xA8, false),
                                             W(0x21, 0xB8, false)}));
  EXPECT_TRUE(cpu.InterruptsEnabled());
  EXPECT_EQ(cpu.GetVector(12), previous);
  // Closing leaves the modem control register alone: the modem keeps its connection.
  EXPECT_EQ(cpu.UartAt(1).ModemControlRegister(), 0x0B);
  EXPECT_TRUE(line.dtr);
  port.SetDtr(false);
  EXPECT_FALSE(line.dtr);
}

TEST_F(SerialPortTest, OpenPortOnCom2UnmasksIrq3AndUsesVector11) {
  cpu.SetTrace(&trace);
  port.OpenPort(Com2, 3, 0);
  const auto t = Take();
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[5], W(0x21, 0xB0, false));
  EXPECT_EQ(cpu.GetVector(11).context, &port);
  EXPECT_EQ(cpu.GetVector(12), previous);
}

TEST_F(SerialPortTest, ReceivedBytesAreReadInOrderAndAnEmptyBufferGivesZero) {
  Open();
  EXPECT_FALSE(port.DataWaiting());
  EXPECT_EQ(port.ReadByte(), 0);
  EXPECT_EQ(port.Head(), 0);
  EXPECT_EQ(port.Tail(), 0);

  line.Send(std::string_view("ab\0\xFF", 4));
  EXPECT_TRUE(port.DataWaiting());
  EXPECT_EQ(port.ReadByte(), 'a');
  EXPECT_EQ(port.ReadByte(), 'b');
  // A received 0 reads as 0 like the empty buffer; only DataWaiting tells them apart.
  EXPECT_TRUE(port.DataWaiting());
  EXPECT_EQ(port.ReadByte(), 0);
  EXPECT_EQ(port.ReadByte(), 0xFF);
  EXPECT_FALSE(port.DataWaiting());
  EXPECT_EQ(port.ReadByte(), 0);
  EXPECT_EQ(port.Head(), 4);
  EXPECT_EQ(port.Tail(), 4);
}

TEST_F(SerialPortTest, ReadingWithInterruptsDisabledTakesNothingNewAndEnablesThem) {
  // Both look at the ring with interrupts disabled and enable them on the way out: a byte
  // that arrives while the caller has them disabled is not in the ring for this call.
  Open();
  cpu.DisableInterrupts();
  line.Send("b");
  EXPECT_FALSE(port.DataWaiting());
  EXPECT_TRUE(cpu.InterruptsEnabled());
  EXPECT_TRUE(port.DataWaiting());  // delivered at the boundary of this call
  cpu.DisableInterrupts();
  EXPECT_EQ(port.ReadByte(), 'b');
  EXPECT_TRUE(cpu.InterruptsEnabled());
  cpu.DisableInterrupts();
  line.Send("c");
  EXPECT_EQ(port.ReadByte(), 0);
  EXPECT_TRUE(cpu.InterruptsEnabled());
  EXPECT_EQ(port.ReadByte(), 'c');
  EXPECT_FALSE(port.DataWaiting());
}

TEST_F(SerialPortTest, ALineWithAWindowFillsTheRingThroughHoldsAndResumesLosingNothing) {
  // The script line and the modem hand their bytes over through a window, which the handler
  // reads on a shorter path; holding a full ring and resuming it must work the same there.
  test::WindowLine windowed;
  cpu.Plug(1, &windowed);
  Open();
  std::string sent;
  for (int i = 0; i < 4 * SerialPort::BufferSize + 77; ++i) sent += static_cast<char>(i * 13 % 256);
  windowed.Send(sent);
  for (int i = 0; i < 20; ++i) bus.Boundary();
  EXPECT_TRUE(port.ReceiveHeld());
  EXPECT_EQ(port.Unread(), SerialPort::BufferSize - 1);
  EXPECT_TRUE(cpu.UartAt(1).DataReady());
  std::string got;
  while (port.DataWaiting()) {
    got += static_cast<char>(port.ReadByte());
    if (got.size() % 100 == 0) windowed.Send("");  // the line's window moves under the UART
  }
  EXPECT_EQ(got, sent);
  EXPECT_EQ(windowed.Unread(), 0u);
  EXPECT_FALSE(port.ReceiveHeld());
  EXPECT_FALSE(cpu.InService(4));
  cpu.Plug(1, &line);
}

// An open port on COM1 behind a line that hands its bytes over through its window, optionally
// with a trace of the port accesses.
struct WindowRig {
  explicit WindowRig(bool traced) {
    cpu.Plug(1, &line);
    if (traced) cpu.SetTrace(&trace);
    port.SetLine(Com1, 2400);
    port.OpenPort(Com1, 4, 0);
  }
  platform::Bus bus;
  test::WindowLine line;
  RisingTime time;
  platform::Clock clock{bus, time};
  std::vector<PortAccess> trace;
  platform::Cpu cpu{bus};
  SerialPort port{cpu, clock};
};

// Received bytes from a line with a window are taken in bursts of interrupts, unless a trace of
// the port accesses is kept, which shows every interrupt's own read and end of interrupt. Both
// must leave the driver, the UART and the line alike after every step, whatever the ring does
// meanwhile: wrapping, filling up and holding, resuming.
TEST(SerialPortBurstTest, BurstsOfInterruptsLeaveEverythingAsInterruptsOneByOneDo) {
  // A window with all the line's bytes, and one refilled a piece at a time, which runs dry in
  // the middle of bursts.
  for (const size_t piece : {0, 100}) {
    SCOPED_TRACE(testing::Message() << "pieces of " << piece);
    WindowRig burst(false), single(true);
    burst.line.ShowInPieces(piece);
    single.line.ShowInPieces(piece);
    // Sizes around the ring's: a few bytes, across its end, a full ring, and more than it holds.
    const size_t sends[] = {5,
                            700,
                            1000,
                            SerialPort::BufferSize - 1,
                            SerialPort::BufferSize,
                            3 * SerialPort::BufferSize + 5};
    // Bytes read after each send before the next one, so that the ring fills up across sends.
    const size_t reads[] = {0, 300, 5000, 1, 600, 100000};
    std::string sentAll, gotBurst, gotSingle;
    for (size_t step = 0; step < std::size(sends); ++step) {
      std::string bytes;
      for (size_t i = 0; i < sends[step]; ++i) bytes += static_cast<char>((i * 7 + step) % 256);
      sentAll += bytes;
      for (WindowRig* rig : {&burst, &single}) {
        rig->line.Send(bytes);
        for (int i = 0; i < 50; ++i) rig->bus.Boundary();
        std::string& got = rig == &burst ? gotBurst : gotSingle;
        for (size_t i = 0; i < reads[step] && rig->port.DataWaiting(); ++i)
          got += static_cast<char>(rig->port.ReadByte());
      }
      SCOPED_TRACE(step);
      EXPECT_EQ(burst.port.Head(), single.port.Head());
      EXPECT_EQ(burst.port.Tail(), single.port.Tail());
      EXPECT_EQ(burst.port.ReceiveHeld(), single.port.ReceiveHeld());
      EXPECT_EQ(burst.cpu.UartAt(1).DataReady(), single.cpu.UartAt(1).DataReady());
      EXPECT_EQ(burst.line.Unread(), single.line.Unread());
      EXPECT_EQ(burst.cpu.Deliveries(), single.cpu.Deliveries());
      EXPECT_EQ(gotBurst, gotSingle);
    }
    // In the end everything arrived, in order.
    EXPECT_EQ(gotBurst, sentAll);
    EXPECT_FALSE(burst.cpu.InService(4));
  }
}

// The bytes of one step of the bulk tests, sent to both rigs and delivered at a few boundaries:
// now and then more than a ring holds, so that the rings fill up and hold.
std::string SendStep(size_t step, WindowRig& one, WindowRig& other) {
  std::string bytes;
  for (size_t i = 0; i < (step % 3 == 0 ? 1500 : step * 37 % 700); ++i)
    bytes += static_cast<char>((i * 11 + step) % 256);
  for (WindowRig* rig : {&one, &other}) {
    rig->line.Send(bytes);
    for (int i = 0; i < 10; ++i) rig->bus.Boundary();
  }
  return bytes;
}

// ReadBytes does what ReadByte while DataWaiting does, in one go: the same bytes, and the ring,
// its hold and its resumption left alike, for reads of every size across the end of the ring
// and through held rings.
TEST(SerialPortBulkTest, ReadBytesTakesWhatReadByteWhileDataWaitingTakes) {
  WindowRig bulk(false), single(false);
  std::string sent, gotBulk, gotSingle;
  const size_t sizes[] = {1, 7, 300, 0, 1151, 256, 255, 1000, 5, 2000, 64};
  int held = 0;  // steps that began with a held ring
  for (size_t step = 0; step < 60; ++step) {
    sent += SendStep(step, bulk, single);
    const size_t most = sizes[step % std::size(sizes)];
    held += bulk.port.ReceiveHeld() ? 1 : 0;
    std::vector<uint8_t> into(most + 1, 0xAA);
    const size_t read = bulk.port.ReadBytes(into.data(), most);
    EXPECT_LE(read, most);
    EXPECT_EQ(into[most], 0xAA);  // nothing beyond what was asked
    gotBulk.append(into.begin(), into.begin() + static_cast<long>(read));
    // One by one, as many as the bulk read took: it stops only where ReadByte would have to.
    for (size_t i = 0; i < read; ++i) {
      ASSERT_TRUE(single.port.DataWaiting());
      gotSingle += static_cast<char>(single.port.ReadByte());
    }
    SCOPED_TRACE(step);
    EXPECT_TRUE(gotBulk == gotSingle);
    EXPECT_TRUE(bulk.cpu.InterruptsEnabled());
    EXPECT_EQ(bulk.port.Tail(), single.port.Tail());
    EXPECT_EQ(bulk.port.ReceiveHeld(), single.port.ReceiveHeld());
    // A short read stops at an empty ring or at the read that resumed a held ring.
    if (read < most) {
      EXPECT_TRUE(!single.port.DataWaiting() || !bulk.port.ReceiveHeld());
    }
  }
  for (WindowRig* rig : {&bulk, &single}) {
    while (rig->port.DataWaiting() || rig->line.Unread() != 0) {
      std::string& got = rig == &bulk ? gotBulk : gotSingle;
      uint8_t b[300];
      if (rig == &bulk) {
        const size_t n = rig->port.ReadBytes(b, sizeof b);
        got.append(b, b + n);
      } else {
        got += static_cast<char>(rig->port.ReadByte());
      }
      rig->bus.Boundary();
    }
  }
  EXPECT_TRUE(gotBulk == sent);
  EXPECT_TRUE(gotSingle == sent);
  EXPECT_GT(held, 5);
}

// Readable shows what the next ReadByte calls return, and Skip takes them as those calls do:
// runs of every size across the end of the ring and through held rings, whose resuming read
// stays ReadByte's.
TEST(SerialPortBulkTest, ReadableAndSkipTakeWhatReadByteTakes) {
  WindowRig run(false), single(false);
  std::string sent, gotRun, gotSingle;
  const size_t sizes[] = {1, 3, 4, 300, 0, 1151, 256, 255, 1000, 2, 2000};
  int held = 0;  // steps that began with a held ring
  for (size_t step = 0; step < 60; ++step) {
    sent += SendStep(step, run, single);
    held += run.port.ReceiveHeld() ? 1 : 0;
    size_t most = sizes[step % std::size(sizes)];
    // Runs until most are taken, each followed by ReadByte where a run shows nothing.
    while (most > 0 && run.port.DataWaiting()) {
      const std::span<const uint8_t> readable = run.port.Readable();
      const size_t take = std::min(readable.size(), most);
      if (take == 0) {
        const bool wasHeld = run.port.ReceiveHeld();
        gotRun += static_cast<char>(run.port.ReadByte());
        // Only the read that resumes a held ring is left out of a run.
        EXPECT_TRUE(wasHeld && !run.port.ReceiveHeld());
        --most;
        continue;
      }
      gotRun.append(readable.begin(), readable.begin() + static_cast<long>(take));
      run.port.Skip(take);
      most -= take;
    }
    while (gotSingle.size() < gotRun.size()) gotSingle += static_cast<char>(single.port.ReadByte());
    SCOPED_TRACE(step);
    EXPECT_TRUE(gotRun == gotSingle);
    EXPECT_EQ(run.port.Tail(), single.port.Tail());
    EXPECT_EQ(run.port.ReceiveHeld(), single.port.ReceiveHeld());
  }
  // In the end everything arrives, in order: a run never takes a held ring past its resumption.
  while (run.port.DataWaiting()) {
    const std::span<const uint8_t> readable = run.port.Readable();
    if (readable.empty()) {
      gotRun += static_cast<char>(run.port.ReadByte());
      continue;
    }
    gotRun.append(readable.begin(), readable.end());
    run.port.Skip(readable.size());
  }
  while (single.port.DataWaiting()) gotSingle += static_cast<char>(single.port.ReadByte());
  EXPECT_TRUE(gotRun == sent);
  EXPECT_TRUE(gotSingle == sent);
  EXPECT_GT(held, 5);
}

TEST_F(SerialPortTest, TheHandlerTakesOneByteAndEndsTheInterrupt) {
  Open();
  line.Send("Q");
  cpu.SetTrace(&trace);
  bus.Boundary();
  EXPECT_EQ(Take(), (std::vector<PortAccess>{R(Com1, 'Q', false), W(0x20, 0x20, false)}));
  EXPECT_FALSE(cpu.InService(4));
}

TEST_F(SerialPortTest, BytesAcrossTheEndOfTheRingComeBackInArrivalOrder) {
  Open();
  line.Send(std::string(SerialPort::BufferSize - 2, '.'));
  EXPECT_EQ(Drain().size(), static_cast<size_t>(SerialPort::BufferSize - 2));
  EXPECT_EQ(port.Head(), SerialPort::BufferSize - 2);
  line.Send("wxyz");
  EXPECT_EQ(Drain(), "wxyz");
  EXPECT_EQ(port.Head(), 2);
  EXPECT_EQ(port.Tail(), 2);
}

TEST_F(SerialPortTest, OpenPortDiscardsWhatWasLeftUnread) {
  Open();
  line.Send("old");
  EXPECT_TRUE(port.DataWaiting());
  port.ClosePort();
  port.OpenPort(Com1, 4, 0);
  EXPECT_FALSE(port.DataWaiting());
  EXPECT_EQ(port.Head(), 0);
  EXPECT_EQ(port.Tail(), 0);
  line.Send("new");
  EXPECT_EQ(Drain(), "new");
}

TEST_F(SerialPortTest, AFullRingKeepsItsBytesAndTheNextOnesWaitInTheUartAndLine) {
  constexpr int Fits = SerialPort::BufferSize - 1;
  constexpr int Extra = 3 * SerialPort::BufferSize;  // several holds and resumes
  std::string sent;
  for (int i = 0; i < Fits + 1 + Extra; ++i) sent += static_cast<char>(i * 7 % 251);
  Open();
  line.Send(sent);
  for (int i = 0; i < 20; ++i) bus.Boundary();

  // 1151 bytes in the ring, the next in the UART, the rest still on the line.
  EXPECT_TRUE(port.ReceiveHeld());
  EXPECT_EQ(port.Unread(), Fits);
  EXPECT_TRUE(cpu.UartAt(1).DataReady());
  EXPECT_EQ(line.received.size(), static_cast<size_t>(Extra));
  EXPECT_EQ(cpu.UartAt(1).InterruptEnableRegister(), 0x00);
  // Nothing keeps the machine busy while the program does not read.
  const uint64_t deliveries = cpu.Deliveries();
  bus.Boundary();
  cpu.PollLines();
  EXPECT_FALSE(bus.AttentionRaised());
  EXPECT_EQ(cpu.Deliveries(), deliveries);

  // Reception resumes once reading has made ResumeRoom bytes of room: the interrupt is
  // turned on again with interrupts still disabled, and the waiting bytes fill the room.
  std::string got;
  cpu.SetTrace(&trace);
  for (int i = 0; i < SerialPort::ResumeRoom - 1; ++i) got += static_cast<char>(port.ReadByte());
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(port.ReceiveHeld());
  got += static_cast<char>(port.ReadByte());
  cpu.SetTrace(nullptr);
  EXPECT_EQ(Take(), (std::vector<PortAccess>{W(Com1 + 1, 0x01, false)}));
  EXPECT_FALSE(port.ReceiveHeld());
  EXPECT_TRUE(port.DataWaiting());
  EXPECT_EQ(port.Unread(), Fits);
  EXPECT_EQ(line.received.size(), static_cast<size_t>(Extra - SerialPort::ResumeRoom));

  got += Drain();
  EXPECT_EQ(got, sent);
  EXPECT_FALSE(port.ReceiveHeld());
  EXPECT_EQ(cpu.UartAt(1).InterruptEnableRegister(), 0x01);
}

TEST_F(SerialPortTest, AFullRingTheHandlerLeavesTheByteInTheUart) {
  Open();
  line.Send(std::string(SerialPort::BufferSize - 1, 'f'));
  for (int i = 0; i < 20; ++i) bus.Boundary();
  line.Send("!");
  cpu.SetTrace(&trace);
  bus.Boundary();
  EXPECT_EQ(Take(), (std::vector<PortAccess>{W(Com1 + 1, 0x00, false), W(0x20, 0x20, false)}));
  EXPECT_EQ(port.Unread(), SerialPort::BufferSize - 1);
}

TEST_F(SerialPortTest, AHeldRingReadAfterClosingLeavesTheClosedPortQuiet) {
  Open();
  line.Send(std::string(SerialPort::BufferSize + 10, 'h'));
  for (int i = 0; i < 20; ++i) bus.Boundary();
  ASSERT_TRUE(port.ReceiveHeld());
  port.ClosePort();
  cpu.SetTrace(&trace);
  EXPECT_EQ(Drain().size(), static_cast<size_t>(SerialPort::BufferSize - 1));
  cpu.SetTrace(nullptr);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(cpu.UartAt(1).InterruptEnableRegister(), 0x00);
  // What stayed in the UART and on the line comes in once the port is open again.
  port.OpenPort(Com1, 4, 0);
  EXPECT_EQ(Drain(), std::string(11, 'h'));
}

TEST_F(SerialPortTest, FlowControlMakesSendingWaitForCts) {
  for (int flow : {0, 1}) {
    SCOPED_TRACE(flow);
    line.sent.clear();
    line.lines.cts = false;
    port.OpenPort(Com1, 4, flow);
    size_t sentBeforeCts = 99;
    time.onRead = [&](long reads) {
      if (reads == 50) {
        sentBeforeCts = line.sent.size();
        line.lines.cts = true;
      }
    };
    time.reads = 0;
    cpu.SetTrace(&trace);
    port.SendString("hi");
    cpu.SetTrace(nullptr);
    time.onRead = nullptr;
    EXPECT_EQ(line.Transmitted(), "hi");
    int msrReads = 0;
    for (const auto& a : Take()) msrReads += a.port == Com1 + u::ModemStatus;
    if (flow == 0) {
      EXPECT_EQ(msrReads, 0) << "CTS is ignored without flow control";
      EXPECT_EQ(time.reads, 0);
    } else {
      EXPECT_EQ(sentBeforeCts, 0u);
      EXPECT_GT(msrReads, 2);
    }
    port.ClosePort();
  }
}

TEST_F(SerialPortTest, ASendThatCannotProceedGivesUpAfterTheTimeOutAndDropsTheRest) {
  enum Stuck { Transmitter, Cts };
  // Starting just before midnight, the wait runs across it and must still end.
  for (double start : {43200.0, platform::SecondsPerDay - 2.0}) {
    for (Stuck stuck : {Transmitter, Cts}) {
      SCOPED_TRACE(testing::Message() << start << (stuck == Transmitter ? " THR" : " CTS"));
      line.sent.clear();
      line.lines.cts = stuck != Cts;
      line.transmitReady = true;
      port.OpenPort(Com1, 4, 1);
      if (stuck == Transmitter) {
        // The line takes the first byte, then has no room: the second stays in the UART and
        // the third can never be written.
        port.SendString("a");
        line.transmitReady = false;
      }
      time.Set(start);
      time.step = 0.05;
      time.reads = 0;
      // A safety net: a wait that never ends would hang the test.
      time.onRead = [&](long reads) {
        if (reads > 100000) line.transmitReady = true, line.lines.cts = true;
      };
      port.SendString("bcd");
      time.onRead = nullptr;
      EXPECT_LT(time.reads, 100000);
      const double waited = time.reads * time.step;
      // The clock reads in whole timer ticks.
      EXPECT_GE(waited, SerialPort::SendTimeoutSeconds - platform::TickSeconds);
      EXPECT_LT(waited, SerialPort::SendTimeoutSeconds + 1);

      // The held byte leaves once the line has room; what was dropped stays dropped, and the
      // next text goes out normally.
      line.transmitReady = true;
      line.lines.cts = true;
      port.SendString("e");
      EXPECT_EQ(line.Transmitted(), stuck == Transmitter ? "abe" : "e");
      port.ClosePort();
    }
  }
}

TEST_F(SerialPortTest, AnEmptyTextTouchesNoPort) {
  Open();
  cpu.SetTrace(&trace);
  port.SendString("");
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(line.sent.empty());
}

TEST_F(SerialPortTest, ReceptionGoesOnWhileSending) {
  Open(Com1, 4, 1);
  line.lines.cts = false;
  time.onRead = [&](long reads) {
    if (reads == 3) line.Send("rx");
    if (reads == 20) line.lines.cts = true;
  };
  port.SendString("t");
  time.onRead = nullptr;
  EXPECT_EQ(line.Transmitted(), "t");
  EXPECT_EQ(Drain(), "rx");
}

TEST_F(SerialPortTest, CarrierDetectFollowsDcd) {
  Open();
  for (bool dcd : {false, true, true, false}) {
    line.lines.dcd = dcd;
    EXPECT_EQ(port.CarrierDetect(), dcd);
  }
}

TEST_F(SerialPortTest, SharedIrqOnlyTheOpenPortsHandlerIsInstalledAndTheSavedOneComesBack) {
  FakeLine line3;
  cpu.Plug(3, &line3);
  // COM1 has been used and closed: DTR and OUT2 still on, its interrupt off.
  Open(Com1, 4);
  port.ClosePort();
  EXPECT_EQ(cpu.GetVector(12), previous);

  Open(Com3, 4);
  EXPECT_EQ(cpu.GetVector(12), (platform::InterruptHandler{&SerialPort::ReceiveInterrupt, &port}));
  EXPECT_EQ(cpu.GetVector(11), platform::InterruptHandler{});
  line.Send("one");
  line3.Send("three");
  EXPECT_EQ(Drain(), "three");
  EXPECT_EQ(line.received.size(), 2u) << "COM1 stays unread behind its UART";
  port.ClosePort();
  EXPECT_EQ(cpu.GetVector(12), previous);

  Open(Com1, 4);
  EXPECT_EQ(Drain(), "one");
  port.ClosePort();
  EXPECT_EQ(cpu.GetVector(12), previous);
}

TEST_F(SerialPortTest, MisuseLeavesNoHandlerBehind) {
  // Opening twice must not save the driver's own handler as the one to restore.
  Open();
  port.OpenPort(Com1, 4, 0);
  port.ClosePort();
  EXPECT_EQ(cpu.GetVector(12), previous);
  EXPECT_EQ(cpu.PicMask() & 0x10, 0x10);

  // An IRQ the master controller does not have opens nothing.
  for (int irq : {-1, 8, 255}) {
    port.OpenPort(Com1, irq, 0);
    EXPECT_FALSE(port.IsOpen()) << irq;
  }

  // A driver that goes away while open takes its handler with it.
  {
    SerialPort other{cpu, clock};
    other.OpenPort(Com2, 3, 0);
    EXPECT_EQ(cpu.GetVector(11).context, &other);
  }
  EXPECT_EQ(cpu.GetVector(11), platform::InterruptHandler{});
}

}  // namespace
}  // namespace kota
