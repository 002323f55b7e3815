// kota-host under a descriptor limit: it serves as many callers as the limit allows and says so,
// turns the others away with the busy line, and goes on serving when descriptors run out under
// it or poll fails, as when an operator lowers the limit of the running host.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/host/HostProcess.h"
#include "tests/support/ScratchDirectory.h"
#include "tools/kota-host/Server.h"

namespace kota::test {
namespace {

constexpr double AnswerSeconds = 10;  // far more than an answer takes
constexpr std::string_view Busy = "All lines are busy";
constexpr char LoginRequest = '\xf8';  // a served caller's welcome asks for the login

int Dial(int port) {
  const int fd = DialHost(port);
  EXPECT_GE(fd, 0);
  return fd;
}

// What the host said to a caller until it was served or turned away (or the time ran out).
enum class Answer { Served, Busy, Nothing };
Answer Heard(int fd) {
  std::string heard;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(AnswerSeconds);
  while (std::chrono::steady_clock::now() < end) {
    if (heard.find(LoginRequest) != std::string::npos) return Answer::Served;
    if (heard.find(Busy) != std::string::npos) return Answer::Busy;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    heard.append(buffer, static_cast<size_t>(n));
  }
  if (heard.find(LoginRequest) != std::string::npos) return Answer::Served;
  return heard.find(Busy) != std::string::npos ? Answer::Busy : Answer::Nothing;
}

void SetSoftLimit(pid_t pid, rlim_t soft) {
  rlimit limit{};
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, nullptr, &limit), 0);
  limit.rlim_cur = soft;
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &limit, nullptr), 0);
}

// The lowest soft limit under which the process has exactly one descriptor number free.
rlim_t OneFree(pid_t pid) {
  std::vector<int> open;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    open.push_back(std::stoi(e.path().filename().string()));
  for (int limit = 1;; ++limit) {
    const auto below = std::count_if(open.begin(), open.end(), [&](int fd) { return fd < limit; });
    if (limit - below == 1) return static_cast<rlim_t>(limit);
  }
}

TEST(DescriptorLimit, CallersFollowTheLimitAndTheHostNeverEndsForWantOfDescriptors) {
  ScratchDirectory dir;
  std::filesystem::create_directory("host");
  constexpr int Limit = 64;
  // Every caller of the test calls from one address: the cap per address is lifted.
  HostProcess host(dir.path() / "host", {"--max-callers", "400", "--lines-per-address", "400"},
                   Limit);
  ASSERT_TRUE(host.Listening()) << host.Log();
  const size_t allowed = host::CallersForDescriptors(Limit, 1);
  ASSERT_GT(allowed, 0u);
  EXPECT_NE(host.Log().find("descriptor limit 64: up to " + std::to_string(allowed) +
                            " callers, not the 400 asked for"),
            std::string::npos)
      << host.Log();

  // As many callers as it can serve are served; the next ones hear the busy line.
  std::vector<int> crowd;
  size_t served = 0, busy = 0;
  for (size_t i = 0; i < allowed + 5; ++i) {
    crowd.push_back(Dial(host.Port()));
    const Answer a = Heard(crowd.back());
    served += a == Answer::Served;
    busy += a == Answer::Busy;
  }
  EXPECT_EQ(served, allowed);
  EXPECT_EQ(busy, 5u);
  for (const int fd : crowd) close(fd);
  crowd.clear();
  for (size_t id = 1; id <= allowed; ++id)
    ASSERT_TRUE(host.WaitForLog("caller " + std::to_string(id) + ": gone", AnswerSeconds));

  // The limit lowered under the running host to one descriptor more than it holds: one caller
  // is served, the next is turned away although no caller limit was reached.
  SetSoftLimit(host.Pid(), OneFree(host.Pid()));
  const int first = Dial(host.Port());
  EXPECT_EQ(Heard(first), Answer::Served);
  const int second = Dial(host.Port());
  EXPECT_EQ(Heard(second), Answer::Busy);
  EXPECT_TRUE(host.WaitForLog("no descriptor left", AnswerSeconds)) << host.Log();

  // Lowered below what it polls: poll fails, and the host waits for it to work again.
  SetSoftLimit(host.Pid(), 1);
  EXPECT_TRUE(host.WaitForLog("poll failed", AnswerSeconds)) << host.Log();
  EXPECT_EQ(kill(host.Pid(), 0), 0) << "the host ended";
  SetSoftLimit(host.Pid(), Limit);
  const int third = Dial(host.Port());
  EXPECT_EQ(Heard(third), Answer::Served) << host.Log();
  close(first);
  close(second);
  close(third);
}

TEST(DescriptorLimit, CallersForDescriptorsKeepsTheHostsOwnAside) {
  EXPECT_EQ(host::CallersForDescriptors(0, 2), 0u);
  EXPECT_EQ(host::CallersForDescriptors(host::DescriptorReserve + 2, 2), 0u);
  EXPECT_EQ(host::CallersForDescriptors(host::DescriptorReserve + 2 + 3, 2), 1u);
  // Every caller's worst case fits: 1024 descriptors, two listeners.
  const size_t callers = host::CallersForDescriptors(1024, 2);
  EXPECT_LE(host::DescriptorReserve + 2 + callers * host::DescriptorsPerCaller, 1024u);
  EXPECT_GT(host::DescriptorReserve + 2 + (callers + 1) * host::DescriptorsPerCaller, 1024u);
}

}  // namespace
}  // namespace kota::test
