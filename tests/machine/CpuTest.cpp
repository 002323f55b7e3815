// Port dispatch, the interrupt controller, the vector table and cooperative delivery.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/machine/Cpu.h"
#include "tests/machine/WindowLine.h"
#include "tests/support/FakeLine.h"

namespace kota::platform {
namespace {

using test::FakeLine;
using test::WindowLine;
namespace u = uart;

// A minimal receive handler: takes one byte from its UART and, unless told not to, ends the
// interrupt. It records what it saw of the machine while it ran.
struct Receiver {
  Cpu* cpu = nullptr;
  uint16_t base = ComBase[0];
  bool sendEoi = true;
  std::string bytes;
  int depth = 0;
  int maxDepth = 0;
  bool sawInterruptsEnabled = false;

  static void Run(void* self) {
    auto& r = *static_cast<Receiver*>(self);
    ++r.depth;
    if (r.depth > r.maxDepth) r.maxDepth = r.depth;
    r.sawInterruptsEnabled |= r.cpu->InterruptsEnabled();
    r.bytes += static_cast<char>(r.cpu->In(r.base + u::Data));
    if (r.sendEoi) r.cpu->Out(PicCommandPort, PicEndOfInterrupt);
    // Even with the interrupt ended and interrupts enabled, services called from a handler
    // must not start another delivery.
    r.cpu->EnableInterrupts();
    r.cpu->In(r.base + u::LineStatus);
    --r.depth;
  }
  InterruptHandler Handler() { return {&Run, this}; }
};

class CpuTest : public ::testing::Test {
 public:
  // Programs COM port com as an interrupt-driven driver does and installs handler.
  void Arm(int com, Receiver& receiver) {
    const int i = com - 1;
    receiver.cpu = &cpu;
    receiver.base = ComBase[i];
    cpu.SetVector(static_cast<uint8_t>(IrqVectorBase + ComIrq[i]), receiver.Handler());
    cpu.Out(ComBase[i] + u::InterruptEnable, u::IerReceivedData);
    cpu.Out(ComBase[i] + u::ModemControl, u::McrDtr | u::McrRts | u::McrOut2);
    cpu.Out(PicMaskPort, cpu.In(PicMaskPort) & ~(1 << ComIrq[i]));
  }

  Bus bus;
  Cpu cpu{bus};
  FakeLine line;
  Receiver receiver;
  std::string log;
};

TEST_F(CpuTest, PortsWithNothingBehindThemReadOpenBus) {
  for (uint16_t port : {0x000, 0x022, 0x3F0, 0x3FF + 1, 0x2F0, 0xFFFF}) {
    EXPECT_EQ(cpu.In(port), OpenBusValue) << std::hex << port;
    cpu.Out(port, 0x12);  // ignored
  }
  EXPECT_EQ(cpu.PicMask(), 0xB8);
  cpu.Out(PicMaskPort, 0x5A);
  EXPECT_EQ(cpu.In(PicMaskPort), 0x5A);
}

TEST_F(CpuTest, EachBaseAddressReachesItsOwnUart) {
  for (int com = 1; com <= ComPorts; ++com)
    cpu.Out(ComBase[com - 1] + u::Scratch, static_cast<uint8_t>(0x10 * com));
  for (int com = 1; com <= ComPorts; ++com)
    EXPECT_EQ(cpu.In(ComBase[com - 1] + u::Scratch), 0x10 * com) << "COM" << com;
}

TEST_F(CpuTest, VectorsStartEmptyAndHoldWhatIsSet) {
  for (int v = 0; v < Vectors; ++v)
    EXPECT_EQ(cpu.GetVector(static_cast<uint8_t>(v)), InterruptHandler{});
  cpu.SetVector(12, receiver.Handler());
  EXPECT_EQ(cpu.GetVector(12), receiver.Handler());
  cpu.SetVector(12, {});
  EXPECT_EQ(cpu.GetVector(12), InterruptHandler{});
}

TEST_F(CpuTest, AReadyUartIsDeliveredAtTheNextBoundaryWithInterruptsOffInTheHandler) {
  cpu.Plug(1, &line);
  Arm(1, receiver);
  line.Send("hi");
  bus.Boundary();
  EXPECT_EQ(receiver.bytes, "hi");
  EXPECT_EQ(cpu.Deliveries(), 2u);
  EXPECT_FALSE(receiver.sawInterruptsEnabled);
  EXPECT_EQ(receiver.maxDepth, 1);
  EXPECT_TRUE(cpu.InterruptsEnabled());
  EXPECT_FALSE(cpu.InService(4));
  bus.Boundary();
  EXPECT_FALSE(bus.AttentionRaised());
}

TEST_F(CpuTest, NothingIsDeliveredUnlessEveryGateIsOpen) {
  enum Gate { None, Masked, InterruptsDisabled, Out2Off, IerOff };
  for (Gate gate : {Masked, InterruptsDisabled, Out2Off, IerOff, None}) {
    Bus b;
    Cpu c{b};
    FakeLine l;
    Receiver r;
    c.Plug(1, &l);
    r.cpu = &c;
    c.SetVector(12, r.Handler());
    c.Out(ComBase[0] + u::InterruptEnable, gate == IerOff ? 0 : u::IerReceivedData);
    c.Out(ComBase[0] + u::ModemControl, gate == Out2Off ? 0x03 : 0x0B);
    c.Out(PicMaskPort, gate == Masked ? 0xFF : 0xEF);
    if (gate == InterruptsDisabled) c.DisableInterrupts();
    l.Send("x");
    for (int i = 0; i < 3; ++i) b.Boundary();
    EXPECT_EQ(r.bytes, gate == None ? "x" : "") << "gate " << gate;
    // Data that nothing takes must not keep the machine looking at it on every call.
    EXPECT_FALSE(b.AttentionRaised()) << "gate " << gate;
    c.PollLines();
    EXPECT_FALSE(b.AttentionRaised()) << "gate " << gate;
    EXPECT_EQ(c.ReceivePending(), gate != None) << "gate " << gate;
  }
}

TEST_F(CpuTest, OpeningTheLastGateDeliversAtTheNextCall) {
  cpu.Plug(1, &line);
  Arm(1, receiver);
  cpu.Out(PicMaskPort, 0xFF);
  line.Send("ab");
  bus.Boundary();
  EXPECT_EQ(receiver.bytes, "");
  cpu.Out(PicMaskPort, 0xEF);
  bus.Boundary();
  EXPECT_EQ(receiver.bytes, "ab");

  cpu.DisableInterrupts();
  line.Send("c");
  bus.Boundary();
  EXPECT_EQ(receiver.bytes, "ab");
  cpu.EnableInterrupts();
  bus.Boundary();
  EXPECT_EQ(receiver.bytes, "abc");
}

TEST_F(CpuTest, AnIrqStaysInServiceUntilEndOfInterrupt) {
  cpu.Plug(1, &line);
  Arm(1, receiver);
  receiver.sendEoi = false;
  line.Send("123");
  bus.Boundary();
  bus.Boundary();
  EXPECT_EQ(receiver.bytes, "1");
  EXPECT_TRUE(cpu.InService(4));
  EXPECT_FALSE(bus.AttentionRaised());

  cpu.Out(PicCommandPort, PicSpecificEoi | 3);  // another IRQ's end leaves IRQ 4 in service
  bus.Boundary();
  EXPECT_EQ(receiver.bytes, "1");
  cpu.Out(PicCommandPort, PicEndOfInterrupt);
  EXPECT_FALSE(cpu.InService(4));
  bus.Boundary();
  EXPECT_EQ(receiver.bytes, "12");
  cpu.Out(PicCommandPort, PicSpecificEoi | 4);
  bus.Boundary();
  EXPECT_EQ(receiver.bytes, "123");
}

TEST_F(CpuTest, SharedIrqsReachTheOneVectorAndLowerIrqsGoFirst) {
  FakeLine lines[ComPorts];
  Receiver receivers[ComPorts];
  for (int com = 1; com <= ComPorts; ++com) cpu.Plug(com, &lines[com - 1]);
  // COM3 shares IRQ 4 with COM1, COM4 shares IRQ 3 with COM2: arming COM3 and COM4 puts their
  // handlers on vectors 12 and 11.
  Arm(3, receivers[2]);
  Arm(4, receivers[3]);
  EXPECT_EQ(cpu.GetVector(12), receivers[2].Handler());
  EXPECT_EQ(cpu.GetVector(11), receivers[3].Handler());

  lines[2].Send("3");
  lines[3].Send("4");
  bus.Boundary();
  EXPECT_EQ(receivers[2].bytes, "3");
  EXPECT_EQ(receivers[3].bytes, "4");
  EXPECT_EQ(cpu.Deliveries(), 2u);

  // Both pending at once: IRQ 3 (COM4) is taken before IRQ 4 (COM3).
  struct Order {
    static void Com3(void* s) { Log(s, '3', ComBase[2]); }
    static void Com4(void* s) { Log(s, '4', ComBase[3]); }
    static void Log(void* s, char c, uint16_t base) {
      auto& t = *static_cast<CpuTest*>(s);
      t.log += c;
      t.cpu.In(base + u::Data);
      t.cpu.Out(PicCommandPort, PicEndOfInterrupt);
    }
  };
  cpu.SetVector(12, {&Order::Com3, this});
  cpu.SetVector(11, {&Order::Com4, this});
  cpu.DisableInterrupts();
  lines[2].Send("x");
  lines[3].Send("y");
  bus.Boundary();
  cpu.EnableInterrupts();
  bus.Boundary();
  EXPECT_EQ(log, "43");
}

TEST_F(CpuTest, AnInterruptOnAnEmptyVectorIsEndedWithoutSpinning) {
  cpu.Plug(1, &line);
  Arm(1, receiver);
  cpu.SetVector(12, {});
  line.Send("q");
  bus.Boundary();
  EXPECT_FALSE(cpu.InService(4));
  EXPECT_EQ(cpu.Deliveries(), 0u);
  EXPECT_FALSE(bus.AttentionRaised());
  // A handler installed later gets the byte.
  cpu.SetVector(12, receiver.Handler());
  bus.Boundary();
  EXPECT_EQ(receiver.bytes, "q");
}

TEST_F(CpuTest, OneCallDeliversABatchAndLetsTheProgramRunBetweenBatches) {
  cpu.Plug(1, &line);
  Arm(1, receiver);
  line.Send(std::string(Cpu::DeliveryBatch * 2 + 10, 'b'));
  bus.Boundary();
  EXPECT_EQ(receiver.bytes.size(), static_cast<size_t>(Cpu::DeliveryBatch));
  EXPECT_TRUE(bus.AttentionRaised());
  bus.Boundary();
  bus.Boundary();
  EXPECT_EQ(receiver.bytes.size(), static_cast<size_t>(Cpu::DeliveryBatch * 2 + 10));
}

TEST_F(CpuTest, PollLinesRaisesAttentionOnlyForALineTheUartCanTakeFrom) {
  cpu.Plug(1, &line);
  bus.Boundary();
  line.received.push_back('a');  // queued without raising attention, as a timed result would be
  EXPECT_FALSE(bus.AttentionRaised());
  EXPECT_TRUE(cpu.ReceivePending());
  cpu.PollLines();
  EXPECT_TRUE(bus.AttentionRaised());
  bus.Boundary();
  EXPECT_TRUE(cpu.UartAt(1).DataReady());
  line.received.push_back('b');
  cpu.PollLines();
  EXPECT_FALSE(bus.AttentionRaised()) << "the receive register is full";
}

TEST_F(CpuTest, TraceLogsEveryAccessWithTheInterruptFlag) {
  std::vector<PortAccess> trace;
  cpu.SetTrace(&trace);
  cpu.Out(PicMaskPort, 0xEF);
  cpu.DisableInterrupts();
  cpu.In(0x3FD);
  cpu.EnableInterrupts();
  cpu.SetTrace(nullptr);
  cpu.In(0x3FD);
  const std::vector<PortAccess> expected = {
      {PortAccess::Kind::Write, PicMaskPort, 0xEF, true},
      {PortAccess::Kind::Read, 0x3FD, u::LsrTransmitEmpty | u::LsrIdle, false},
  };
  EXPECT_EQ(trace, expected);
}

TEST_F(CpuTest, RepeatedReadsOfTheReceiveRegisterFollowDlabAndTheLog) {
  // After the first read of a receive register the next ones take a shorter path; it must
  // still give the divisor under DLAB and still be logged once a log is kept.
  cpu.Plug(1, &line);
  const uint16_t base = ComBase[0];
  line.Send("abc");
  cpu.In(base + u::LineStatus);  // a polling program: the first byte moves in
  EXPECT_EQ(cpu.In(base + u::Data), 'a');
  cpu.Out(base + u::LineControl, u::LcrDlab | 0x03);
  EXPECT_EQ(cpu.In(base + u::Data), u::ResetDivisor);
  cpu.Out(base + u::LineControl, 0x03);
  EXPECT_EQ(cpu.In(base + u::Data), 'b');
  std::vector<PortAccess> trace;
  cpu.SetTrace(&trace);
  EXPECT_EQ(cpu.In(base + u::Data), 'c');
  cpu.SetTrace(nullptr);
  EXPECT_EQ(trace, (std::vector<PortAccess>{{PortAccess::Kind::Read, base, 'c', true}}));
  // Another UART's receive register is its own.
  FakeLine other;
  cpu.Plug(2, &other);
  other.Send("x");
  cpu.In(ComBase[1] + u::LineStatus);
  EXPECT_EQ(cpu.In(ComBase[1] + u::Data), 'x');
  line.Send("d");
  cpu.In(base + u::LineStatus);
  EXPECT_EQ(cpu.In(base + u::Data), 'd');
}

// A receive handler that logs its tag and byte, and may act on the machine after its third
// byte (returning whether it then ends the interrupt).
struct Scripted {
  Cpu* cpu = nullptr;
  std::string* log = nullptr;
  char tag = '?';
  uint16_t base = ComBase[0];
  int count = 0;
  std::function<bool(Scripted&)> third;

  static void Run(void* self) {
    auto& s = *static_cast<Scripted*>(self);
    if (s.cpu->InterruptsEnabled()) *s.log += '!';  // a handler always starts with them off
    *s.log += s.tag;
    *s.log += static_cast<char>(s.cpu->In(s.base + u::Data));
    const bool eoi = ++s.count != 3 || !s.third || s.third(s);
    if (eoi) s.cpu->Out(PicCommandPort, PicEndOfInterrupt);
  }
  InterruptHandler Handler() { return {&Run, this}; }
};

TEST(CpuDelivery, HandlersThatChangeTheMachineMidRunAreFollowedWhateverTheLine) {
  // A delivery takes the same IRQ again and again without looking at all of them, and reads
  // bytes that a line hands over through its window on a shorter path. Whatever a handler does
  // in the middle of such a run must be followed exactly as it is for a line without a window.
  struct Case {
    const char* what;
    std::function<bool(Scripted&)> third;  // after the third byte of COM1
    std::function<void(Cpu&)> then;        // the program, after the first boundary
    const char* expected;                  // '|' marks the program's step
  };
  const Case cases[] = {
      {"runs undisturbed", nullptr, [](Cpu&) {}, "1a1b1c1d1e1f|"},
      {"leaves its interrupt in service", [](Scripted&) { return false; },
       [](Cpu& c) { c.Out(PicCommandPort, PicEndOfInterrupt); }, "1a1b1c|1d1e1f"},
      {"masks its IRQ",
       [](Scripted& s) {
         s.cpu->Out(PicMaskPort, s.cpu->In(PicMaskPort) | 0x10);
         return true;
       },
       [](Cpu& c) { c.Out(PicMaskPort, c.In(PicMaskPort) & ~0x10); }, "1a1b1c|1d1e1f"},
      {"turns its UART's interrupt off",
       [](Scripted& s) {
         s.cpu->Out(s.base + u::InterruptEnable, 0);
         return true;
       },
       [](Cpu& c) { c.Out(ComBase[0] + u::InterruptEnable, u::IerReceivedData); }, "1a1b1c|1d1e1f"},
      {"hands its vector to another handler",
       [](Scripted& s) {
         s.cpu->SetVector(12, {&Scripted::Run, s.cpu->GetVector(13).context});
         return true;
       },
       [](Cpu&) {}, "1a1b1cvdvevf|"},
      {"brings in a byte for a higher IRQ",
       [](Scripted& s) {
         // A byte arrives on COM2's line and moves into its UART at a look at its status.
         static_cast<FakeLine*>(s.cpu->UartAt(2).PluggedLine())->received.push_back('X');
         s.cpu->In(ComBase[1] + u::LineStatus);
         return true;
       },
       [](Cpu&) {}, "1a1b1c2X1d1e1f|"},
      {"reads the divisor latch in between",
       [](Scripted& s) {
         s.cpu->Out(s.base + u::LineControl, u::LcrDlab | 0x03);
         *s.log += '[' + std::to_string(s.cpu->In(s.base + u::Data)) + ']';
         s.cpu->Out(s.base + u::LineControl, 0x03);
         return true;
       },
       [](Cpu&) {}, "1a1b1c[12]1d1e1f|"},
      {"enables interrupts and calls services",
       [](Scripted& s) {
         s.cpu->Out(PicCommandPort, PicEndOfInterrupt);
         s.cpu->EnableInterrupts();
         s.cpu->DisableInterrupts();
         s.cpu->EnableInterrupts();
         return false;
       },
       [](Cpu&) {}, "1a1b1c1d1e1f|"},
  };
  for (const Case& c : cases) {
    for (const bool window : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (window ? ", line with a window" : ", plain line"));
      Bus bus;
      Cpu cpu{bus};
      FakeLine plain;
      WindowLine windowed;
      FakeLine com2;
      cpu.Plug(1, window ? static_cast<Line*>(&windowed) : &plain);
      cpu.Plug(2, &com2);
      std::string log;
      Scripted one{&cpu, &log, '1', ComBase[0], 0, c.third};
      Scripted two{&cpu, &log, '2', ComBase[1], 0, nullptr};
      Scripted spare{&cpu, &log, 'v', ComBase[0], 0, nullptr};
      cpu.SetVector(12, one.Handler());
      cpu.SetVector(11, two.Handler());
      cpu.SetVector(13, spare.Handler());  // where the handler finds its successor
      for (const uint16_t base : {ComBase[0], ComBase[1]}) {
        cpu.Out(base + u::InterruptEnable, u::IerReceivedData);
        cpu.Out(base + u::ModemControl, u::McrDtr | u::McrRts | u::McrOut2);
      }
      cpu.Out(PicMaskPort, 0xE7);  // IRQ 3 and 4
      // The first byte goes the long way; the receive register is known from then on.
      if (window) {
        windowed.Send("a");
      } else {
        plain.Send("a");
      }
      bus.Boundary();
      ASSERT_EQ(log, "1a");
      log.clear();
      one.count = 0;
      if (window) {
        windowed.Send("abcdef");
      } else {
        plain.Send("abcdef");
      }
      bus.Boundary();
      log += '|';
      c.then(cpu);
      for (int i = 0; i < 3; ++i) bus.Boundary();
      EXPECT_EQ(log, c.expected);
      EXPECT_FALSE(cpu.InService(3));
      EXPECT_FALSE(cpu.InService(4));
      EXPECT_TRUE(cpu.InterruptsEnabled());
      cpu.Plug(1, nullptr);
    }
  }
}

TEST_F(CpuTest, PlugIgnoresPortsThatDoNotExist) {
  cpu.Plug(0, &line);
  cpu.Plug(5, &line);
  EXPECT_EQ(line.AttachedBus(), nullptr);
  cpu.Plug(2, &line);
  EXPECT_EQ(cpu.UartAt(2).PluggedLine(), &line);
  cpu.Plug(2, nullptr);
  EXPECT_EQ(cpu.UartAt(2).PluggedLine(), nullptr);
}

}  // namespace
}  // namespace kota::platform
