// kota-host under a crowd: 200 callers at once for a bounded time. Most walk the demo from the
// welcome to goodbye; others say nothing, send garbage, negotiate without end, or vanish in the
// middle of a download. Every walk completes, every other session ends, the host's memory stays
// bounded, and the slowest walk is not far behind the fastest.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/host/DemoCaller.h"
#include "tests/host/HostProcess.h"
#include "tests/soak/SoakSupport.h"
#include "tests/support/ScratchDirectory.h"

namespace kota::soak {
namespace {

using test::Kind;

constexpr int Callers = 200;
constexpr double IdleSeconds = 3.0;        // the host's idle limit for this crowd
constexpr long MemoryLimitKb = 64 * 1024;  // what the host may grow by for the crowd
constexpr int NoiseEveryMs = 20;           // how often the noisy callers send

Kind KindOf(int i) {
  switch (i % 20) {
    case 3:
      return Kind::Silent;
    case 7:
      return Kind::Garbage;
    case 11:
      return Kind::Negotiator;
    case 15:
    case 16:
      return Kind::Vanisher;
    default:
      return Kind::Walker;
  }
}

// Noise never waits: what the socket does not take at once is not sent.
size_t Noise(const test::Caller& c, std::string_view bytes) {
  const ssize_t n = ::send(c.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

TEST(SoakCallers, TwoHundredCallersAtOnce) {
  // The crowd for as long as its rounds last: one round here, more under `make soak`.
  const double limitSeconds = static_cast<double>(Scaled(30, 300));
  const int rounds = static_cast<int>(Scaled(1, 5));
  const double noiseSeconds = static_cast<double>(Scaled(2, 30));
  test::ScratchDirectory dir;
  fs::create_directory("host");
  // The crowd calls from one address, as many lines as it has callers.
  test::HostProcess host(dir.path() / "host",
                         {"--idle", std::to_string(IdleSeconds), "--quiet", "--max-callers", "512",
                          "--lines-per-address", "512"});
  ASSERT_TRUE(host.Listening()) << host.Log();
  const long memoryAtRest = host.StatusKb("VmHWM");
  const auto start = SteadyClock::now();
  auto since = [](SteadyClock::time_point t) {
    return std::chrono::duration<double>(SteadyClock::now() - t).count();
  };

  int walked = 0, walkers = 0, unfinished = 0;
  std::vector<double> walkSeconds;
  uint64_t noise = 0;
  int noisyRounds = 0;
  double slowestConnect = 0;
  Pattern garbage(9);
  for (int round = 0; round < rounds; ++round) {
    std::vector<test::Caller> callers(Callers);
    const auto roundStart = SteadyClock::now();
    std::vector<double> endedAt(Callers, 0);
    for (int i = 0; i < Callers; ++i) {
      test::Caller& c = callers[static_cast<size_t>(i)];
      c.kind = KindOf(i);
      c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(host.Port()));
      const auto before = SteadyClock::now();
      ASSERT_EQ(::connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      slowestConnect = std::max(slowestConnect, since(before));
    }
    const double connected = since(roundStart);
    auto lastNoise = SteadyClock::now();
    for (;;) {
      std::vector<pollfd> fds;
      std::vector<size_t> who;
      for (size_t i = 0; i < callers.size(); ++i) {
        if (callers[i].done) continue;
        fds.push_back({callers[i].fd, POLLIN, 0});
        who.push_back(i);
      }
      if (fds.empty() || since(start) > limitSeconds) break;
      ::poll(fds.data(), fds.size(), NoiseEveryMs);
      // The noisy ones keep on for a while, walks or not, then fall silent and must be let go
      // at the idle limit, in the middle of a subnegotiation too.
      const bool noisy =
          since(roundStart) - connected < noiseSeconds && since(lastNoise) * 1000 >= NoiseEveryMs;
      if (noisy) lastNoise = SteadyClock::now(), ++noisyRounds;
      for (size_t k = 0; k < fds.size(); ++k) {
        test::Caller& c = callers[who[k]];
        if (noisy && c.kind == Kind::Garbage) {
          char bytes[256];
          garbage.Fill(bytes, sizeof bytes);
          noise += Noise(c, std::string_view(bytes, sizeof bytes));
        } else if (noisy && c.kind == Kind::Negotiator) {
          // Requests for every option, and a subnegotiation that is never ended.
          std::string flood;
          for (int o = 0; o < 32; ++o)
            flood += {'\xFF', static_cast<char>(251 + o % 4), static_cast<char>(o)};
          flood += "\xFF\xFA\x18";
          flood += std::string(160, 's');
          noise += Noise(c, flood);
        }
        if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        uint8_t buffer[4096];
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
          c.hungUpOnUs = true;
          c.done = true;
          ::close(c.fd);
          endedAt[who[k]] = since(roundStart) - connected;

          continue;
        }
        for (ssize_t i = 0; i < n; ++i) c.Byte(buffer[i]);
        if (c.vanishing) {
          c.done = true;
          ::close(c.fd);
        }
      }
    }
    for (size_t i = 0; i < callers.size(); ++i) {
      test::Caller& c = callers[i];
      if (!c.done) {
        ++unfinished;
        ::close(c.fd);
      }
      if (c.kind != Kind::Walker) continue;
      ++walkers;
      if (c.hungUpOnUs && c.screen.find("Thank you for calling") != std::string::npos) {
        ++walked;
        walkSeconds.push_back(endedAt[i]);
      }
    }
  }
  const long highWater = host.StatusKb("VmHWM");
  std::sort(walkSeconds.begin(), walkSeconds.end());
  const double fastest = walkSeconds.empty() ? 0 : walkSeconds.front();
  const double slowest = walkSeconds.empty() ? 0 : walkSeconds.back();
  const double median = walkSeconds.empty() ? 0 : walkSeconds[walkSeconds.size() / 2];
  Figure(
      "kota-host, %d rounds of %d callers at once: %d of %d walks completed, %d sessions "
      "unfinished, slowest connect %.3f s, walks %.3f / %.3f / %.3f s after all were "
      "connected (fastest / median / slowest), %llu noisy bytes in %d rounds, host peak %ld "
      "KiB (%ld at rest), %.1f s",
      rounds, Callers, walked, walkers, unfinished, slowestConnect, fastest, median, slowest,
      static_cast<unsigned long long>(noise), noisyRounds, highWater, memoryAtRest, since(start));
  EXPECT_EQ(walked, walkers);
  EXPECT_EQ(unfinished, 0);
  EXPECT_TRUE(PeakWithin(highWater - memoryAtRest, MemoryLimitKb)) << highWater;
  // One caller never slows another much: the slowest walk within a few seconds of the fastest.
  EXPECT_LT(slowest - fastest, 5.0);
  EXPECT_LT(slowestConnect, 0.5);
}

}  // namespace
}  // namespace kota::soak
