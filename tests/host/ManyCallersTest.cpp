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

#include "tests/host/DemoCaller.h"
#include "tests/host/HostProcess.h"
#include "tests/support/ScratchDirectory.h"

namespace kota::test {
namespace {

constexpr int Callers = 100;
constexpr double IdleSeconds = 2.0;        // the host's idle limit for this test
constexpr double LimitSeconds = 40.0;      // for the whole crowd, far above what it takes
constexpr long MemoryLimitKb = 32 * 1024;  // what the host may grow by for the crowd

TEST(ManyCallers, EverySessionEndsMemoryStaysBoundedNothingIsLeft) {
  ScratchDirectory dir;
  std::filesystem::create_directory("host");
  // The crowd calls from one address, as many lines as it has callers.
  HostProcess host(dir.path() / "host",
                   {"--idle", "2", "--quiet", "--lines-per-address", std::to_string(Callers)});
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
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The whole crowd fits the host's queue of callers not yet taken: no caller waits for its
    // connection request to be sent again.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count(), 0.5)
        << "caller " << i;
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
