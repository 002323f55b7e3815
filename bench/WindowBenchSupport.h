#pragma once
// What the window benchmarks share: a line whose far end the benchmark drives from its own
// thread, an X display (Xvfb when there is none), SDL input events pushed from outside, and a
// temporary current directory for the terminal's files (made once the display is there, since
// EnsureDisplay may start the benchmark again).
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/base/Bus.h"
#include "platform/machine/Line.h"
#include "tests/support/SendingLine.h"
#include "tests/support/TemporaryDirectory.h"

namespace kota::bench {

// A connected line (carrier and CTS on) whose far end sends from any thread, the way the
// modem's and the device line's threads deliver bytes.
class BenchLine final : public test::SendingLine {
 public:
  BenchLine() : SendingLine(Connected) {}
  // Any thread.
  void Send(std::string_view bytes) {
    {
      std::lock_guard lock(mutex_);
      for (char c : bytes) pending_.push_back(static_cast<uint8_t>(c));
      waiting_.store(pending_.size(), std::memory_order_release);
    }
    if (bus_ != nullptr) {
      bus_->RaiseAttention();
      bus_->Wake();
    }
  }
  // Called on the program's thread for every byte the terminal sends.
  std::function<void(uint8_t)> onTransmit;

  bool Receive(uint8_t& byte) override {
    if (waiting_.load(std::memory_order_acquire) == 0) return false;
    std::lock_guard lock(mutex_);
    if (pending_.empty()) return false;
    byte = pending_.front();
    pending_.pop_front();
    waiting_.store(pending_.size(), std::memory_order_release);
    return true;
  }
  bool ReceivePending() override { return waiting_.load(std::memory_order_acquire) != 0; }
  void Transmit(uint8_t byte) override {
    if (onTransmit) onTransmit(byte);
  }

 private:
  std::mutex mutex_;
  std::deque<uint8_t> pending_;
  std::atomic<size_t> waiting_{0};
};

// Runs the benchmark on an X display: the one it was given, else a fresh Xvfb through
// xvfb-run (this process is started again under it). False when there is neither.
inline bool EnsureDisplay(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  if (display != nullptr && *display != '\0') return true;
  if (std::getenv("KOTA_BENCH_UNDER_XVFB") != nullptr) return false;
  if (system("command -v xvfb-run >/dev/null 2>&1") != 0) {
    std::printf("skipped: no X display and no xvfb-run (Debian's xvfb)\n");
    return false;
  }
  setenv("KOTA_BENCH_UNDER_XVFB", "1", 1);
  std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                             const_cast<char*>("-s"),
                             const_cast<char*>("-screen 0 1280x1024x24 -nolisten tcp")};
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  std::fflush(stdout);
  execvp("xvfb-run", args.data());
  std::printf("skipped: xvfb-run could not be started\n");
  return false;
}

// Typed text, as the desktop delivers it to the window (any thread).
inline void PushText(std::string_view text) {
  for (char c : text) {
    SDL_Event event{};
    if (c == '\r') {
      event.type = SDL_KEYDOWN;
      event.key.keysym.sym = SDLK_RETURN;
      event.key.state = SDL_PRESSED;
    } else {
      event.type = SDL_TEXTINPUT;
      event.text.text[0] = c;
    }
    SDL_PushEvent(&event);
  }
}

// Closes the window. With a call up the terminal first asks whether to hang up and quit; the
// answer comes once the question is surely open, so it is never taken as a key for the host.
inline void PushQuit() {
  SDL_Event event{};
  event.type = SDL_QUIT;
  SDL_PushEvent(&event);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  PushText("y");
}

// A moment the program's thread reports and the driver waits for.
class Signal {
 public:
  using Clock = std::chrono::steady_clock;
  void Set(Clock::time_point at) {
    {
      std::lock_guard lock(mutex_);
      at_ = at;
      set_ = true;
    }
    changed_.notify_all();
  }
  void Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
  }
  // The moment, or nothing after a second.
  std::optional<Clock::time_point> Wait() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(1), [&] { return set_; })) {
      return std::nullopt;
    }
    return at_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
  Clock::time_point at_{};
};

struct Spread {
  double median = 0, p99 = 0, max = 0;
};

inline Spread SpreadOf(std::vector<double> values) {
  Spread s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.median = values[values.size() / 2];
  s.p99 = values[std::min(values.size() - 1, values.size() * 99 / 100)];
  s.max = values.back();
  return s;
}

}  // namespace kota::bench
