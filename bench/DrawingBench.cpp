// Drawing commands per second: a host stream of mixed "line", "circle", "paint", "plot" and
// "draw" packets through the whole receive side of the protocol — line, UART, receive
// interrupt, ring, packet collector, dispatcher, pixels — and each kind on its own.
//
//   bench_DrawingBench [benchmark options]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <random>
#include <string>

#include "platform/machine/Line.h"
#include "protocol/CommandDispatcher.h"
#include "protocol/CommandTable.h"
#include "protocol/PacketCollector.h"
#include "terminal/Terminal.h"
#include "tests/peer/HostPacket.h"
#include "tests/support/HostTerminal.h"
#include "tests/support/SendingLine.h"
#include "tests/support/TestMachine.h"
#include "ui/Pointer.h"

namespace {

// Plays the host's end of the line from a string it only points to, so the string passed to Send
// must stay alive and unchanged until it has been read out. Sending copies nothing, which keeps
// the cost of repeating a long stream out of the measurement.
class StreamLine final : public kota::test::SendingLine {
 public:
  StreamLine() : SendingLine(Connected) {}
  void Send(const std::string& bytes) {
    data_ = &bytes;
    next_ = 0;
    // The data and position are set first, so a receiver that reacts to the attention already
    // finds bytes pending.
    if (bus_ != nullptr) bus_->RaiseAttention();
  }
  bool Receive(uint8_t& b) override {
    if (data_ == nullptr || next_ >= data_->size()) return false;
    b = static_cast<uint8_t>((*data_)[next_++]);
    return true;
  }
  bool ReceivePending() override { return data_ != nullptr && next_ < data_->size(); }

 private:
  const std::string* data_ = nullptr;
  size_t next_ = 0;
};

using kota::testpeer::Packet;
using kota::testpeer::Word;

// The order matters: MakeStream subtracts 1 to get its switch case, so Lines (1) gives case 0 and
// Draws (5) gives the default.
enum Kind { Mixed, Lines, Circles, Paints, Plots, Draws };

// A host screen's worth of drawing: boxes that are then painted, lines, circles, points and
// macro drawings, at places and in colours a seeded generator picks.
std::string MakeStream(Kind kind, int commands, int& counted) {
  std::mt19937 rng(7);
  auto pick = [&](int lo, int hi) {
    // Both ends are included: pick(0, 4) takes rng() % 5, giving 0 to 4.
    return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1));
  };
  std::string s;
  counted = 0;
  // The count can pass the target by one: a box and paint begun at 1999 of 2000 ends at 2001.
  // Callers must therefore use counted, not the number they asked for.
  while (counted < commands) {
    const int k = kind == Mixed ? pick(0, 4) : kind - 1;
    switch (k) {
      case 0:
        s +=
            Packet(kota::code::Line, Word(pick(0, 639)) + Word(pick(0, 479)) + Word(pick(0, 639)) +
                                         Word(pick(0, 479)) + Word(pick(1, 15)) + Word(pick(0, 1)));
        break;
      case 1:
        s += Packet(kota::code::Circle, Word(pick(0, 639)) + Word(pick(0, 479)) +
                                            Word(pick(3, 60)) + Word(pick(1, 15)));
        break;
      case 2: {
        // A box, then the paint that fills it: two commands.
        const int x = pick(0, 560), y = pick(0, 400), w = pick(8, 79), h = pick(8, 79);
        const int border = pick(1, 15);
        s += Packet(kota::code::Line,
                    Word(x) + Word(y) + Word(x + w) + Word(y + h) + Word(border) + Word(1));
        // The paint starts strictly inside the box: with w = 8 it is at x + 5, between the edges x
        // and x + 8. It names the box's own colour as its border.
        s += Packet(kota::code::Paint,
                    Word(x + 1 + w / 2) + Word(y + 1 + h / 2) + Word(pick(0, 15)) + Word(border));
        // Counts the box; the increment after the switch counts the paint.
        ++counted;
        break;
      }
      case 3:
        s += Packet(kota::code::Plot, Word(pick(0, 639)) + Word(pick(0, 479)) + Word(pick(0, 15)));
        break;
      default:
        // Here the numbers travel as decimal text instead of Words, for example
        // "C7BM100,200R12D12L12U12E6F6".
        s += Packet(kota::code::Draw, "C" + std::to_string(pick(1, 15)) + "BM" +
                                          std::to_string(pick(20, 600)) + "," +
                                          std::to_string(pick(20, 440)) + "R12D12L12U12E6F6");
        break;
    }
    ++counted;
  }
  return s;
}

void BM_HostDrawingStream(benchmark::State& state, Kind kind) {
  int commands = 0;
  const std::string stream = MakeStream(kind, 2000, commands);

  kota::test::TestMachine tm;
  tm.onIdle = [](kota::test::TestMachine&) {};
  StreamLine line;
  kota::Terminal term(tm.machine);
  kota::test::ConnectHostTerminal(tm, term, line, 115200);

  for (auto _ : state) {
    line.Send(stream);
    // The terminal loop's part: a byte 1 starts a packet.
    while (line.ReceivePending() || term.serial.DataWaiting()) {
      // The line still holds bytes but none have reached the ring. Nothing else in this branch
      // could bring them in, so the loop's progress depends on the clock reading.
      if (!term.serial.DataWaiting()) {
        (void)tm.machine.clock.Now();
        continue;
      }
      // A byte other than 1 found here is dropped.
      if (term.serial.ReadByte() == 1) kota::CollectPacket(term, kota::CollectMode::Full);
    }
  }
  state.SetItemsProcessed(state.iterations() * commands);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
  // The rate flag multiplies by the iterations and divides by the time: 2000 commands over 50
  // iterations in 2 s give 50000 per second.
  state.counters["commands/s"] = benchmark::Counter(static_cast<double>(commands),
                                                    benchmark::Counter::kIsIterationInvariantRate);
  term.serial.ClosePort();
  // The line is destroyed before the machine, being declared after it, so it is unplugged while
  // both still exist.
  tm.machine.cpu.Plug(1, nullptr);
}

BENCHMARK_CAPTURE(BM_HostDrawingStream, mixed, Mixed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HostDrawingStream, line, Lines)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HostDrawingStream, circle, Circles)->Unit(benchmark::kMillisecond);
// Each box and its paint count as two, so 2000 commands are 1000 painted boxes.
BENCHMARK_CAPTURE(BM_HostDrawingStream, box_and_paint, Paints)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HostDrawingStream, plot, Plots)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HostDrawingStream, draw, Draws)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
