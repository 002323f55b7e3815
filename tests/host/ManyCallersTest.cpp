// A hundred callers at once, each a light client of the test on its own socket: most walk from
// the welcome through the login to the menu and say goodbye; some hang up half-way, some go
// silent. Every session ends, the host's memory stays small, and it keeps nothing of them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/host/HostProcess.h"
#include "tests/support/ScratchDirectory.h"

namespace kota::test {
namespace {

constexpr int Callers = 100;
constexpr double IdleSeconds = 2.0;        // the host's idle limit for this test
constexpr double LimitSeconds = 40.0;      // for the whole crowd, far above what it takes
constexpr long MemoryLimitKb = 32 * 1024;  // what the host may grow by for the crowd

// Argument bytes of the host commands the demo pages use, to step over packets whole.
int FixedBytes(uint8_t code) {
  switch (code) {
    case 2:
      return 2;
    case 5:
    case 10:
      return 4;
    case 6:
      return 12;
    case 7:
    case 8:
      return 8;
    case 12:
      return 6;
    case 14:
      return 18;
    case 32:
      return 80;
    case 33:
      return 4;
    case 36:
      return 6;
    default:
      return 0;
  }
}

// What the caller does: the whole walk, hang up after the welcome, or say nothing at all.
enum class Kind { Walker, HangsUp, Silent };

struct Caller {
  Kind kind = Kind::Walker;
  int fd = -1;
  std::string screen;  // text seen outside packets
  bool loggedIn = false, pressedKey = false, saidGoodbye = false, done = false, hungUpOnUs = false;
  // Telnet and packet state of the byte stream.
  enum class In { Data, Iac, Option, Cr, Colour, Code, Fixed, Free } in = In::Data;
  int fixedLeft = 0;

  void Send(std::string_view s) {
    [[maybe_unused]] ssize_t n = send(fd, s.data(), s.size(), MSG_NOSIGNAL);
  }

  void Byte(uint8_t b) {
    switch (in) {
      case In::Iac:
        in = b == 255 ? In::Data : In::Option;
        if (b == 255) Data(b);
        return;
      case In::Option:
        in = In::Data;
        return;
      case In::Cr:
        in = In::Data;
        if (b == 0) return;
        break;
      default:
        break;
    }
    if (b == 255) {
      in = In::Iac;
      return;
    }
    if (b == 13) {
      Data(b);
      if (in == In::Data) in = In::Cr;  // the host sends CR NUL outside BINARY
      return;
    }
    Data(b);
  }

  void Data(uint8_t b) {
    switch (in) {
      case In::Colour:
        in = In::Data;
        return;
      case In::Code:
        fixedLeft = FixedBytes(b);
        in = b == 13 ? In::Data : (fixedLeft > 0 ? In::Fixed : In::Free);
        return;
      case In::Fixed:
        if (--fixedLeft == 0) in = In::Free;
        return;
      case In::Free:
        if (b == 13) in = In::Data;
        return;
      default:
        break;
    }
    if (b == 1) {
      in = In::Code;
    } else if (b == 3) {
      in = In::Colour;
    } else if (b == 248 && !loggedIn && kind == Kind::Walker) {
      loggedIn = true;
      Send(std::string("\xcb\x00", 2));  // the login reply of a terminal without an entry
    } else {
      screen += static_cast<char>(b);
      if (kind != Kind::Walker) return;
      if (!pressedKey && screen.find("for the main menu.") != std::string::npos) {
        pressedKey = true;
        Send("x");
      }
      if (!saidGoodbye && screen.find("Goodbye: the host hangs up") != std::string::npos) {
        saidGoodbye = true;
        Send("G");
      }
    }
  }
};

TEST(ManyCallers, EverySessionEndsMemoryStaysBoundedNothingIsLeft) {
  ScratchDirectory dir;
  std::filesystem::create_directory("host");
  HostProcess host(dir.path() / "host", {"--idle", "2", "--quiet"});
  ASSERT_TRUE(host.Listening()) << host.Log();
  const size_t filesAtRest = host.OpenFiles();
  const long memoryAtRest = host.StatusKb("VmHWM");

  std::vector<Caller> callers(Callers);
  for (int i = 0; i < Callers; ++i) {
    Caller& c = callers[static_cast<size_t>(i)];
    c.kind = i % 10 == 3 ? Kind::HangsUp : i % 10 == 7 ? Kind::Silent : Kind::Walker;
    c.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(host.Port()));
    ASSERT_EQ(connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }

  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  long peakKb = 0;
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<Caller*> who;
    for (Caller& c : callers) {
      if (c.done) continue;
      fds.push_back({c.fd, POLLIN, 0});
      who.push_back(&c);
    }
    if (fds.empty() || elapsed() > LimitSeconds) break;
    poll(fds.data(), fds.size(), 100);
    for (size_t k = 0; k < fds.size(); ++k) {
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Caller& c = *who[k];
      uint8_t buffer[4096];
      const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        c.hungUpOnUs = true;
        c.done = true;
        close(c.fd);
        continue;
      }
      for (ssize_t i = 0; i < n; ++i) c.Byte(buffer[i]);
      if (c.kind == Kind::HangsUp && c.screen.find("Welcome") != std::string::npos) {
        c.done = true;
        close(c.fd);
      }
    }
    peakKb = std::max(peakKb, host.StatusKb("VmRSS"));
  }

  int walked = 0, dropped = 0, left = 0;
  for (const Caller& c : callers) {
    EXPECT_TRUE(c.done) << "a session did not end";
    if (c.kind == Kind::Walker) {
      walked += c.hungUpOnUs && c.screen.find("Thank you for calling") != std::string::npos;
    } else if (c.kind == Kind::Silent) {
      dropped += c.hungUpOnUs;  // the host's idle limit
    } else {
      ++left;
    }
  }
  EXPECT_EQ(walked, 80);
  EXPECT_EQ(dropped, 10);
  EXPECT_EQ(left, 10);
  // The silent ones went at the idle limit, not before the login's own time limit.
  EXPECT_GE(elapsed(), IdleSeconds);

  // Every call counted, every caller gone from the host, nothing of them kept open.
  for (int i = 0; i < 100 && host.OpenFiles() != filesAtRest; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(host.OpenFiles(), filesAtRest);
  const std::string figures = ReadFile(dir.path() / "host" / "data" / "figures");
  EXPECT_NE(figures.find("calls 100\n"), std::string::npos) << figures;
  const long highWater = host.StatusKb("VmHWM");
  EXPECT_GT(highWater, 0);
  EXPECT_LT(highWater - memoryAtRest, MemoryLimitKb) << "peak resident " << peakKb << " kB";
  std::printf("100 callers: %.2f s, host peak resident %ld kB\n", elapsed(), highWater);
}

}  // namespace
}  // namespace kota::test
