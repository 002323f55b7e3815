// The cost of an idle terminal: the window open, connected, nothing arriving, nothing pressed.
//
// Runs exactly what kota runs (the program, the window, the lines) and measures the whole
// process's processor time over 10 seconds, every thread included, twice: on a direct line
// with carrier, and through the built-in modem connected to a local telnet host that says
// nothing. Prints the share of one core and the frames presented meanwhile. Under Xvfb when
// there is no display.
//
//   bench_IdleBench [SECONDS]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/sdl/Program.h"
#include "app/sdl/TerminalWindow.h"
#include "bench/WindowBenchSupport.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Figure {
  double cpuPercent = -1;
  uint64_t presents = 0;
};

// Runs the terminal; connect() (on a thread of its own) brings the line up, then the idle
// terminal is measured.
Figure MeasureIdle(kota::app::WindowOptions options, double seconds,
                   const std::function<bool()>& connect) {
  Figure figure;
  std::thread driver;
  const int status = kota::app::RunTerminalWindow(
      options, kota::app::TerminalProgram,
      [&](kota::platform::Machine&, kota::platform::SdlFrontend& frontend) {
        driver = std::thread([&, seconds] {
          std::this_thread::sleep_for(std::chrono::seconds(1));  // the banner is drawn
          if (connect()) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const uint64_t presents = frontend.Presents();
            const double cpu = ProcessCpuSeconds();
            const auto start = SteadyClock::now();
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            const double wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
            figure.cpuPercent = 100.0 * (ProcessCpuSeconds() - cpu) / wall;
            figure.presents = frontend.Presents() - presents;
          }
          kota::bench::PushQuit();
        });
      });
  if (driver.joinable()) driver.join();
  if (status != 0) std::printf("  (the terminal ended with status %d)\n", status);
  return figure;
}

// A telnet host that accepts one call and then says nothing.
class SilentHost {
 public:
  SilentHost() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentHost() {
    if (call_ >= 0) close(call_);
    if (listener_ >= 0) close(listener_);
  }
  int Port() const { return port_; }
  bool Answer() {
    // Waits for the call, at most a few seconds.
    timeval wait{5, 0};
    setsockopt(listener_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    call_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return call_ >= 0;
  }

 private:
  int listener_ = -1;
  int call_ = -1;
  int port_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (!kota::bench::EnsureDisplay(argc, argv)) return 0;
  const kota::test::TemporaryDirectory files("kota-idle-bench");
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  std::printf("Idle terminal over %.0f s (whole process, every thread; share of one core)\n",
              seconds);

  kota::bench::BenchLine direct;
  kota::app::WindowOptions options;
  options.customLines[0] = &direct;
  const Figure line = MeasureIdle(options, seconds, [] { return true; });
  std::printf("  direct line with carrier:            %6.3f %%  (%llu frames presented)\n",
              line.cpuPercent, static_cast<unsigned long long>(line.presents));

  SilentHost host;
  kota::app::WindowOptions modem;  // every port on the built-in modem, as kota starts
  const Figure call = MeasureIdle(modem, seconds, [&] {
    kota::bench::PushText("ATDT127.0.0.1:" + std::to_string(host.Port()) + "\r");
    if (!host.Answer()) {
      std::printf("  the modem did not call the host\n");
      return false;
    }
    // The modem reports CONNECT after its dial delay.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    return true;
  });
  if (call.cpuPercent >= 0) {
    std::printf("  modem connected to a silent host:    %6.3f %%  (%llu frames presented)\n",
                call.cpuPercent, static_cast<unsigned long long>(call.presents));
  }
  const bool under = line.cpuPercent >= 0 && line.cpuPercent < 1.0 &&
                     (call.cpuPercent < 0 || call.cpuPercent < 1.0);
  std::printf("  %s 1 %% of a core\n", under ? "under" : "NOT under");
  return 0;
}
