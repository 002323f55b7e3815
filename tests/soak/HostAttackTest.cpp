// kota-host on a public port under its attacks, at length: guessed logins from one address and
// from a hundred, with the figures of what a guesser gets and what a real user waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/DemoCaller.h"
#include "tests/host/HostProcess.h"
#include "tests/host/PlainCaller.h"
#include "tests/host/TelnetCaller.h"
#include "tests/soak/SoakSupport.h"
#include "tests/support/ScratchDirectory.h"
#include "tools/kota-host/LoginThrottle.h"
#include "tools/kota-host/Users.h"

namespace kota::soak {
namespace {

using test::PlainCaller;

constexpr std::string_view Refused = "That login is not known here";
constexpr std::string_view Welcomed = "Your login was checked: welcome back, ann.";
constexpr double Patience = 60.0;  // for a real user's login among the guessers

double Since(SteadyClock::time_point t) {
  return std::chrono::duration<double>(SteadyClock::now() - t).count();
}

// Callers that guess without end, each from its own address or all from one: call, answer the
// login request with a wrong password, wait for the refusal, call again.
class Guessers {
 public:
  Guessers(int port, std::vector<int> addresses) : port_(port), from_(std::move(addresses)) {
    for (size_t i = 0; i < from_.size(); ++i)
      lines_.push_back(Call(from_[i], static_cast<int>(i) * 7));
  }
  // Runs them for seconds.
  void Run(double seconds) {
    const auto start = SteadyClock::now();
    while (Since(start) < seconds) Step();
  }
  // One round: waits a little for the host, then moves each guesser on.
  void Step() {
    std::vector<pollfd> fds;
    for (const Line& l : lines_) fds.push_back({l.caller->Descriptor(), POLLIN, 0});
    ::poll(fds.data(), fds.size(), 20);
    for (size_t i = 0; i < lines_.size(); ++i) {
      Line& l = lines_[i];
      const bool open = l.caller->Read();
      const std::string& got = l.caller->Received();
      if (!l.asked && got.find('\xf8') != std::string::npos) {
        // A name of its own each time, as a scan of names would.
        const std::string name = std::to_string(from_[i]) + std::to_string(++l.tries % 100);
        l.caller->Send(test::LoginReply(name, "wrong"));
        l.asked = true;
      } else if (l.asked && got.find(Refused) != std::string::npos) {
        ++guesses_;
        lines_[i] = Call(from_[i], l.tries);
      } else if (!open) {
        lines_[i] = Call(from_[i], l.tries);
      }
    }
  }
  uint64_t Guesses() const { return guesses_; }

 private:
  struct Line {
    std::unique_ptr<PlainCaller> caller;
    bool asked = false;
    int tries = 0;
  };
  Line Call(int from, int tries = 0) const {
    return {std::make_unique<PlainCaller>(port_, from), false, tries};
  }

  int port_;
  std::vector<int> from_;
  std::vector<Line> lines_;
  uint64_t guesses_ = 0;
};

// The most guesses one address can have answered in seconds, however fast the machine: the
// free ones, then one per turn of the throttle, and those already under way on its lines.
uint64_t MostGuesses(double seconds, int lines) {
  uint64_t allowed = host::LoginFreeFailures + static_cast<uint64_t>(lines);
  double t = 0;
  for (int f = host::LoginFreeFailures; t + host::LoginThrottle::Delay(f) <= seconds; ++f) {
    t += host::LoginThrottle::Delay(f);
    ++allowed;
  }
  return allowed;
}

TEST(SoakHostAttacks, GuessedLoginsAreSlowedAndTellNoNames) {
  test::ScratchDirectory dir;
  fs::create_directories("host/data");
  ASSERT_EQ(host::AddUser("host/data/users", "ann", "secret1"), "");

  // A refusal costs the same for a name the users file holds as for one it does not.
  const std::string dummy = host::DummyHash();
  auto median = [&](const char* name) {
    std::vector<double> ms;
    for (uint64_t i = 0; i < Scaled(9, 51); ++i) {
      const auto t = SteadyClock::now();
      EXPECT_FALSE(host::CheckLogin("host/data/users", name, "wrong", dummy));
      ms.push_back(Since(t) * 1000);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
  };
  const double known = median("ann"), unknown = median("zed");
  Figure("kota-host login refused: known user %.1f ms, unknown user %.1f ms (median)", known,
         unknown);

  test::HostProcess host(dir.path() / "host", {"--quiet"});
  ASSERT_TRUE(host.Listening()) << host.Log();
  // Four lines at once from one address.
  const double seconds = static_cast<double>(Scaled(12, 60));
  {
    Guessers one(host.Port(), {1, 1, 1, 1});
    one.Run(seconds);
    Figure("kota-host guesses from one address: %llu in %.0f s on 4 lines, %.2f a second",
           static_cast<unsigned long long>(one.Guesses()), seconds,
           static_cast<double>(one.Guesses()) / seconds);
    EXPECT_GT(one.Guesses(), 0u);
    EXPECT_LE(one.Guesses(), MostGuesses(seconds, 4));
    EXPECT_NE(host.Log().find("login from 127.0.0.1 held"), std::string::npos);
  }

  // A hundred addresses guessing; ann, at another, logs in now and then.
  std::vector<int> crowd;
  for (int from = 100; from < 200; ++from) crowd.push_back(from);
  Guessers many(host.Port(), crowd);
  std::vector<double> logins;
  const auto start = SteadyClock::now();
  while (Since(start) < seconds) {
    many.Run(seconds / 6);
    PlainCaller ann(host.Port(), 2);
    const auto began = SteadyClock::now();
    auto got = [&](std::string_view text) {
      ann.Read();
      return ann.Received().find(text) != std::string::npos;
    };
    while (!got("\xf8") && Since(began) < Patience) many.Step();
    const auto asked = SteadyClock::now();
    ann.Send(test::LoginReply("ann", "secret1"));
    while (!got(Welcomed) && Since(began) < Patience) many.Step();
    ASSERT_NE(ann.Received().find(Welcomed), std::string::npos);
    logins.push_back(Since(asked) * 1000);
  }
  std::sort(logins.begin(), logins.end());
  Figure(
      "kota-host real login among 100 guessing addresses (%.1f guesses a second in all): "
      "median %.0f ms, slowest %.0f ms of %zu",
      static_cast<double>(many.Guesses()) / Since(start), logins[logins.size() / 2], logins.back(),
      logins.size());
}

// Callers that walk the demo from the welcome to goodbye, each from an address of its own, one
// after another for as long as they are run: how many got through, how many heard the lines
// were busy.
struct Walks {
  int served = 0, busy = 0;
};

Walks Walk(int port, const std::vector<int>& addresses, double seconds) {
  Walks walks;
  std::vector<test::Caller> lines(addresses.size());
  auto call = [&](size_t i) {
    lines[i] = test::Caller{};
    lines[i].fd = test::Dial(port, addresses[i]);
  };
  for (size_t i = 0; i < lines.size(); ++i) call(i);
  const auto start = SteadyClock::now();
  while (Since(start) < seconds) {
    std::vector<pollfd> fds;
    for (const test::Caller& c : lines) fds.push_back({c.fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), 20);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      uint8_t buffer[4096];
      const ssize_t n = ::recv(lines[i].fd, buffer, sizeof buffer, 0);
      for (ssize_t k = 0; k < n; ++k) lines[i].Byte(buffer[k]);
      if (n > 0) continue;
      walks.served += lines[i].screen.find("Thank you for calling") != std::string::npos;
      walks.busy += lines[i].screen.find("All lines are busy") != std::string::npos;
      ::close(lines[i].fd);
      call(i);
    }
  }
  for (const test::Caller& c : lines) ::close(c.fd);
  return walks;
}

// Sockets that call and then say nothing, from the addresses given in turn.
std::vector<int> Silent(int port, int count, int firstAddress, int addresses) {
  std::vector<int> fds;
  for (int i = 0; i < count; ++i)
    fds.push_back(test::Dial(port, firstAddress + i % addresses, false));
  return fds;
}

TEST(SoakHostAttacks, SilentSocketsLeaveLinesForCallers) {
  // A thousand sockets and the callers' own need more descriptors than a test is usually given.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
  setrlimit(RLIMIT_NOFILE, &files);
  ASSERT_GE(files.rlim_cur, 2048u) << "too few descriptors for a thousand sockets";

  test::ScratchDirectory dir;
  fs::create_directories("host");
  constexpr int LoginSeconds = 2;
  test::HostProcess host(dir.path() / "host",
                         {"--quiet", "--login-time", std::to_string(LoginSeconds)});
  ASSERT_TRUE(host.Listening()) << host.Log();
  const double seconds = static_cast<double>(Scaled(6, 40));
  const std::vector<int> walkers = {1, 2, 3, 4, 5, 6, 7, 8};

  // From one address: it holds its four lines, the rest are turned away at once.
  std::vector<int> silent = Silent(host.Port(), 1000, 20, 1);
  const Walks one = Walk(host.Port(), walkers, seconds);
  for (const int fd : silent) ::close(fd);
  Figure(
      "kota-host with 1000 silent sockets from one address: %d callers served in %.0f s, %d "
      "heard the lines were busy",
      one.served, seconds, one.busy);
  EXPECT_GT(one.served, 0);
  EXPECT_EQ(one.busy, 0);

  // From 250 addresses, four each: they take every line, and lose them at the login time.
  silent = Silent(host.Port(), 1000, 30, 250);
  const Walks many = Walk(host.Port(), walkers, seconds + LoginSeconds);
  for (const int fd : silent) ::close(fd);
  Figure(
      "kota-host with 1000 silent sockets from 250 addresses: %d callers served in %.0f s, %d "
      "heard the lines were busy (login time %d s)",
      many.served, seconds + LoginSeconds, many.busy, LoginSeconds);
  EXPECT_GT(many.served, 0);
  EXPECT_NE(host.Log().find("turned away"), std::string::npos);
}

// Guests at four addresses upload at once, over and over, files that together are far more
// than the guests' quota: what the uploads folder keeps never passes it.
TEST(SoakHostAttacks, TheUploadQuotaHolds) {
  test::ScratchDirectory dir;
  fs::create_directories("host");
  fs::create_directories("mine");
  const uint64_t quota = Scaled(1, 16) * MiB;
  const uint64_t fileSize = quota / 3 + 1000;
  const int rounds = static_cast<int>(Scaled(2, 6));
  test::HostProcess host(dir.path() / "host", {"--quiet", "--upload-quota", std::to_string(quota)});
  ASSERT_TRUE(host.Listening()) << host.Log();
  std::string bytes(fileSize, '\0');
  Pattern pattern(5);
  pattern.Fill(bytes.data(), bytes.size());
  constexpr int Guests = 4;
  for (int g = 0; g < Guests; ++g) WriteText("mine/G" + std::to_string(g) + ".BIN", bytes);

  std::atomic<uint64_t> sent{0};
  std::vector<std::thread> guests;
  const auto start = SteadyClock::now();
  for (int g = 0; g < Guests; ++g) {
    guests.emplace_back([&, g] {
      test::TelnetCaller caller(host.Port());
      test::ToTheMenu(caller);
      for (int r = 0; r < rounds; ++r) {
        caller.Send("U");
        if (!caller.WaitFor("start the upload in your terminal.\r\n")) return;
        caller.Bridge({"sz", "--binary", "--quiet", "G" + std::to_string(g) + ".BIN"}, "mine");
        sent += fileSize;
        if (!caller.WaitFor("Press any key for the menu.")) return;
        caller.Send("x");
        if (!caller.WaitFor("Goodbye: the host hangs up")) return;
      }
    });
  }
  for (std::thread& t : guests) t.join();
  uint64_t kept = 0;
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir.path() / "host" / "data" / "uploads")) {
    ASSERT_TRUE(e.is_regular_file()) << e.path();
    kept += static_cast<uint64_t>(e.file_size());
    ++files;
  }
  Figure(
      "kota-host upload quota %llu bytes for the guests: %llu bytes sent by %d guests in %.1f "
      "s, %d files with %llu bytes kept",
      static_cast<unsigned long long>(quota), static_cast<unsigned long long>(sent.load()), Guests,
      Since(start), files, static_cast<unsigned long long>(kept));
  EXPECT_LE(kept, quota);
  EXPECT_GT(files, 0);
  EXPECT_GE(sent.load(), 2 * quota);
}

}  // namespace
}  // namespace kota::soak
