#include "tools/kota-host/Server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/kota-host/TelnetServer.h"

extern char** environ;

namespace kota::host {

namespace {

// Callers that connect at once wait in the kernel's queue until the next poll takes them: as
// many as the host may serve, or a burst would wait for the SYN to be sent again (a second).
constexpr int ListenBacklog = static_cast<int>(DefaultCallerLimit);
constexpr int IdlePollMilliseconds = 200;
constexpr int ChildPollMilliseconds = 20;              // while a program runs, to see it end
constexpr useconds_t PollRetryMicroseconds = 100'000;  // after a failed poll
// After an accept that found no descriptor free, the listeners rest this long.
constexpr double AcceptPauseSeconds = 0.1;
constexpr int FlowRounds = 16;  // chunks of session output sent to one caller in one turn
constexpr std::string_view BusyText = "All lines are busy: please call again later.\r\n";
// Ten CAN and ten backspaces: any Zmodem sender gives up on them.
constexpr std::string_view ZmodemCancel =
    "\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b\b\b";
constexpr std::string_view CrowdText =
    "Your address holds as many lines as this host gives one: please call again later.\r\n";

// Steady seconds, so setting the wall clock neither expires nor prolongs a timeout. Only
// differences carry meaning, which leaves a lastActivity of -1 free to mark a caller as gone.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Returns a listening descriptor that the caller must close, or -1 with the reason in error. If
// the address cannot be parsed, why is not written, so the 0 set by Listen makes that failure
// final even with ifFree; if socket, bind or listen fails, it holds their errno.
int OpenListener(const std::string& address, int port, std::string& error, int& why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(address.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
    error = address + " is not a numeric address";
    return -1;
  }
  // Accept calls accept4 until it fails, so a blocking listener would stall every caller once the
  // queue is empty.
  const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int on = 1;
  bool ok = fd >= 0;
  if (ok) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Without this an IPv6 wildcard socket could claim the IPv4 port as well and collide with a
  // separate IPv4 listener.
  if (ok && found->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  ok = ok && bind(fd, found->ai_addr, found->ai_addrlen) == 0 && listen(fd, ListenBacklog) == 0;
  // Taken at once, because freeaddrinfo and close may change errno.
  why = ok ? 0 : errno;
  freeaddrinfo(found);
  if (!ok) {
    error = "cannot listen on " + address + " port " + service + ": " + std::strerror(why);
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

// Asks the kernel for the bound address instead of echoing the option text: with port 0 the kernel
// picks a free port, and this is where the real number shows up.
std::string Describe(int fd) {
  sockaddr_storage a{};
  socklen_t size = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) return "?";
  char text[INET6_ADDRSTRLEN] = "?";
  int port = 0;
  if (a.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
    std::string described = "[";
    described.append(text).append("]:").append(std::to_string(port));
    return described;
  }
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
  inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
  port = ntohs(v4->sin_port);
  std::string described = text;
  described.append(":").append(std::to_string(port));
  return described;
}

}  // namespace

std::string AddressKey(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    return text;
  }
  if (address.ss_family != AF_INET6) return text;
  in6_addr a = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
  if (IN6_IS_ADDR_V4MAPPED(&a)) {
    inet_ntop(AF_INET, &a.s6_addr[12], text, sizeof text);
    return text;
  }
  std::fill(std::begin(a.s6_addr) + 8, std::end(a.s6_addr), 0);
  inet_ntop(AF_INET6, &a, text, sizeof text);
  return std::string(text) + "/64";
}

// Splits at the last colon: "[::1]:2323" gives "::1" and 2323, while "::1:2323" fails because the
// part before the last colon still has one. Port 0 passes. The outputs may already be changed when
// it returns false, and a host name passes here but is refused later by OpenListener.
bool ParseListenAddress(const std::string& text, std::string& address, int& port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  address = text.substr(0, colon);
  if (address.front() == '[') {
    if (address.size() < 3 || address.back() != ']') return false;
    address = address.substr(1, address.size() - 2);
  } else if (address.find(':') != std::string::npos) {
    return false;  // an IPv6 address goes in brackets
  }
  const std::string_view digits = std::string_view(text).substr(colon + 1);
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // The pointer test rejects trailing characters such as "23x"; an empty port fails with an error
  // code, and "-5" parses but falls to the range test.
  return ec == std::errc() && ptr == digits.data() + digits.size() && port >= 0 && port <= 65535;
}

struct Server::Caller {
  Caller(unsigned id, int in, int out, std::string address, const HostSetup& setup,
         FigureBook& figures, SessionLog log)
      : id(id),
        in(in),
        out(out),
        address(std::move(address)),
        session(setup, figures, std::move(log)) {}
  unsigned id;
  int in, out;           // the socket both ways, or standard input and output
  bool telnetOn = true;  // off on standard input and output: bytes go as they are
  std::string address;   // as AddressKey gives it
  std::string checking;  // the user name of a login being checked
  double connectedAt = 0;
  std::string staging;  // an upload's own folder
  uint64_t uploadRoom = 0;
  double uploadWatched = 0;
  bool uploadCancelled = false;
  TelnetServer telnet;
  Session session;
  std::string send;  // telnet-encoded bytes for the caller
  size_t sent = 0;   // of send, already gone
  double lastActivity = 0;
  int childPid = -1;
  int childIn = -1;   // we write the caller's data here
  int childOut = -1;  // and read what the program sends
  std::string toChild;
  bool childExited = false;
  int childStatus = 0;

  size_t Pending() const { return send.size() - sent; }
  // Queues data for the caller, telnet applied when the call is a telnet call.
  void Queue(std::string_view data) {
    if (sent > 0) {
      send.erase(0, sent);
      sent = 0;
    }
    if (telnetOn) {
      telnet.Encode(data, send);
    } else {
      send += data;
    }
  }
};

namespace {

// Whether the caller's session has more to send than it has produced: the host then wakes as
// soon as the socket can take it.
bool WantsToSend(const Server::Caller& c) {
  return c.childPid < 0 && c.session.Running();
}

}  // namespace

Server::Server(const HostSetup& setup, FigureBook& figures, ServerOptions options)
    : setup_(setup),
      figures_(figures),
      options_(std::move(options)),
      uploads_(setup.uploadsDir, options_.uploads),
      hasher_(setup.usersPath) {
  spare_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
  uploads_.Sweep([this](const std::string& what) { Log(0, "left from before: " + what); });
  if (!hasher_.Even())
    Log(0, "the system's crypt makes no hash for unknown names: their logins are refused faster");
}

Server::~Server() {
  if (spare_ >= 0) close(spare_);
  while (!callers_.empty()) Close(callers_.size() - 1);
  for (const int fd : listeners_) close(fd);
  for (const Orphan& o : orphans_) {
    kill(o.pid, SIGKILL);
    waitpid(o.pid, nullptr, 0);
    if (!o.staging.empty()) uploads_.Collect(o.staging, o.user, [](const std::string&) {});
  }
}

void Server::Log(unsigned id, const std::string& what) const {
  if (options_.quiet && id != 0) return;  // the host's own lines are always shown
  if (id == 0) {
    std::fprintf(stderr, "kota-host: %s\n", what.c_str());
  } else {
    std::fprintf(stderr, "kota-host: caller %u: %s\n", id, what.c_str());
  }
}

std::string Server::Listen() {
  std::vector<std::string> addresses = options_.listen;
  const bool defaults = addresses.empty() && options_.defaultListen;
  if (defaults) addresses = {"127.0.0.1:2323", "[::1]:2323"};
  for (const std::string& text : addresses) {
    std::string address, error;
    int port = 0, why = 0;
    if (!ParseListenAddress(text, address, port)) return "cannot read the address " + text;
    const int fd = OpenListener(address, port, error, why);
    if (fd < 0) {
      const bool absent = why == EADDRNOTAVAIL || why == EAFNOSUPPORT;
      if (defaults && address == "::1" && absent) continue;  // a machine without IPv6
      if (options_.ifFree && (absent || why == EADDRINUSE)) {
        Log(0, text + " left out: " + std::strerror(why));
        continue;
      }
      return error;
    }
    listeners_.push_back(fd);
    Log(0, "listening on " + Describe(fd));
  }
  if (listeners_.empty() && !options_.ifFree) return "nothing to listen on";
  SizeCallerLimit();
  return {};
}

size_t CallersForDescriptors(uint64_t limit, size_t listeners) {
  const uint64_t kept = DescriptorReserve + listeners;
  return limit <= kept ? 0 : static_cast<size_t>((limit - kept) / DescriptorsPerCaller);
}

// The callers asked for, as far as the descriptor limit allows: the soft limit is raised towards
// the hard one when that serves them all, else fewer callers are served, and the log says which.
void Server::SizeCallerLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const size_t wanted = options_.callerLimit;
  const uint64_t needed =
      DescriptorReserve + listeners_.size() + uint64_t{DescriptorsPerCaller} * wanted;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
    rlimit raised = limit;
    raised.rlim_cur =
        limit.rlim_max == RLIM_INFINITY ? needed : std::min<rlim_t>(needed, limit.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  const uint64_t descriptors = limit.rlim_cur == RLIM_INFINITY ? needed : limit.rlim_cur;
  const size_t allowed = CallersForDescriptors(descriptors, listeners_.size());
  if (allowed < wanted) {
    options_.callerLimit = allowed;
    Log(0, "descriptor limit " + std::to_string(descriptors) + ": up to " +
               std::to_string(allowed) + " callers, not the " + std::to_string(wanted) +
               " asked for; the others hear that all lines are busy");
  } else {
    Log(0, "descriptor limit " + std::to_string(descriptors) + ": up to " + std::to_string(wanted) +
               " callers");
  }
}

void Server::Accept(int listener, double now) {
  for (;;) {
    sockaddr_storage from{};
    socklen_t fromSize = sizeof from;
    const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&from), &fromSize,
                           SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
      TurnAwayWithoutDescriptor(listener, now);
      return;
    }
    if (fd < 0) return;
    if (callers_.size() >= options_.callerLimit) {
      [[maybe_unused]] ssize_t n = send(fd, BusyText.data(), BusyText.size(), MSG_NOSIGNAL);
      close(fd);
      Log(0, "a caller turned away: all lines busy");
      continue;
    }
    std::string address = AddressKey(from);
    if (!RoomFor(address)) {
      [[maybe_unused]] ssize_t n = send(fd, CrowdText.data(), CrowdText.size(), MSG_NOSIGNAL);
      close(fd);
      Log(0, "a caller from " + address + " turned away: " +
                 std::to_string(options_.linesPerAddress) + " lines are that address's already");
      continue;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const unsigned id = nextId_++;
    auto c = std::make_unique<Caller>(id, fd, fd, std::move(address), setup_, figures_,
                                      [this, id](const std::string& what) { Log(id, what); });
    c->lastActivity = c->connectedAt = now;
    c->send = c->telnet.Opening();
    Log(id, "connected");
    c->session.Start(now);
    callers_.push_back(std::move(c));
    Flow(*callers_.back(), now);
  }
}

// No descriptor is free for the caller waiting: the spare one kept for this moment takes it,
// long enough to tell it the lines are busy, so it does not wait in the queue unanswered and
// the listener does not wake the host again at once.
void Server::TurnAwayWithoutDescriptor(int listener, double now) {
  if (spare_ >= 0) {
    close(spare_);
    spare_ = -1;
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      [[maybe_unused]] ssize_t n = send(fd, BusyText.data(), BusyText.size(), MSG_NOSIGNAL);
      close(fd);
      Log(0, "a caller turned away: no descriptor left");
    }
    spare_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  acceptPausedUntil_ = now + AcceptPauseSeconds;
}

void Server::StartChild(Caller& c, const ChildRequest& request, double now) {
  int toChild[2], fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0) {
    c.session.ChildEnded(false, now);
    return;
  }
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    c.session.ChildEnded(false, now);
    return;
  }
  mkdir(request.workDir.c_str(), 0700);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, request.workDir.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  // The upload's room is kept by the file-size limit's signal ending the receiver; ignored, as
  // a parent may have left it, the receiver would only see its writes fail.
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> argv;
  for (const std::string& a : request.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(toChild[0]);
  close(fromChild[1]);
  if (failed != 0) {
    close(toChild[1]);
    close(fromChild[0]);
    Log(c.id, "cannot start " + request.argv[0] + ": " + std::strerror(failed));
    c.session.Output() += "The transfer program is not installed on this host.\r\n";
    c.session.ChildEnded(false, now);
    return;
  }
  fcntl(toChild[1], F_SETFL, O_NONBLOCK);
  fcntl(fromChild[0], F_SETFL, O_NONBLOCK);
  c.childPid = pid;
  c.childIn = toChild[1];
  c.childOut = fromChild[0];
  c.childExited = false;
  c.toChild.clear();
}

void Server::EndChild(Caller& c, bool killIt) {
  if (c.childIn >= 0) close(c.childIn);
  if (c.childOut >= 0) close(c.childOut);
  c.childIn = c.childOut = -1;
  if (c.childPid > 0 && !c.childExited) {
    if (killIt) kill(c.childPid, SIGTERM);
    orphans_.push_back({c.childPid, Now(), false, std::move(c.staging), c.session.User()});
  } else if (!c.staging.empty()) {
    uploads_.Collect(c.staging, c.session.User(), [&](const std::string& w) { Log(c.id, w); });
  }
  c.staging.clear();
  c.childPid = -1;
  c.toChild.clear();
}

void Server::Close(size_t index) {
  Caller& c = *callers_[index];
  EndChild(c, true);
  if (c.out != c.in) close(c.out);
  close(c.in);
  Log(c.id, "gone");
  callers_.erase(callers_.begin() + static_cast<long>(index));
}

void Server::Reap(double now) {
  for (size_t i = 0; i < orphans_.size();) {
    Orphan& o = orphans_[i];
    if (waitpid(o.pid, nullptr, WNOHANG) == o.pid) {
      if (!o.staging.empty())
        uploads_.Collect(o.staging, o.user, [this](const std::string& w) { Log(0, w); });
      orphans_.erase(orphans_.begin() + static_cast<long>(i));
      continue;
    }
    if (!o.killed && now - o.since > ChildKillSeconds) {
      kill(o.pid, SIGKILL);
      o.killed = true;
    }
    ++i;
  }
}

// Moves what the session produced to the caller, starts what it asks for. While the socket
// takes it and the session has more (an in-band download), it goes on, up to FlowRounds chunks
// so that one fast caller does not keep the others waiting; the next poll wakes at once for
// the rest, since a running session asks for a writable socket.
void Server::Flow(Caller& c, double now) {
  for (int round = 0; round < FlowRounds; ++round) {
    if (c.sent > 0 && c.sent == c.send.size()) {
      c.send.clear();
      c.sent = 0;
    }
    if (c.childPid < 0) {
      if (c.Pending() < SendLowWater) c.session.Pump(now);
      std::string& out = c.session.Output();
      if (!out.empty()) {
        c.Queue(out);
        out.clear();
      }
      if (std::optional<ChildRequest> request = c.session.TakeChild()) {
        if (!request->upload || PrepareUpload(c, *request, now)) StartChild(c, *request, now);
        if (request->upload && c.childPid > 0) LimitUpload(c);
      }
      if (std::optional<LoginCheck> check = c.session.TakeLoginCheck())
        AskLogin(c, std::move(*check), now);
    }
    while (c.Pending() > 0) {
      const ssize_t n = write(c.out, c.send.data() + c.sent, c.Pending());
      if (n < 0 && errno != EAGAIN && errno != EINTR) {
        c.lastActivity = -1;  // the caller cannot take anything any more: the loop drops it
        return;
      }
      if (n <= 0) break;
      c.sent += static_cast<size_t>(n);
      c.lastActivity = now;
    }
    if (c.Pending() > 0 || !WantsToSend(c)) return;
  }
}

void Server::Serve(Caller& c, short events, short childOutEvents, short childInEvents, double now) {
  if (events & (POLLIN | POLLHUP | POLLERR)) {
    uint8_t buffer[ReceiveChunk];
    const ssize_t n = read(c.in, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      c.lastActivity = -1;  // the caller hung up: the loop drops it
      return;
    }
    if (n > 0) {
      c.lastActivity = now;
      std::string data, replies;
      if (c.telnetOn) {
        c.telnet.Decode({buffer, static_cast<size_t>(n)}, data, replies);
      } else {
        data.assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
      }
      if (!replies.empty()) {
        if (c.sent > 0) {
          c.send.erase(0, c.sent);
          c.sent = 0;
        }
        c.send += replies;
      }
      if (c.childPid >= 0) {
        c.toChild += data;
      } else if (!data.empty()) {
        c.session.Input(data, now);
      }
    }
  }
  if (c.childOut >= 0 && (childOutEvents & (POLLIN | POLLHUP | POLLERR))) {
    char buffer[ReceiveChunk];
    const ssize_t n = read(c.childOut, buffer, sizeof buffer);
    if (n > 0) {
      c.Queue({buffer, static_cast<size_t>(n)});
      c.lastActivity = now;
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      close(c.childOut);
      c.childOut = -1;
    }
  }
  if (c.childIn >= 0 && (childInEvents & (POLLOUT | POLLERR | POLLHUP)) && !c.toChild.empty()) {
    const ssize_t n = write(c.childIn, c.toChild.data(), c.toChild.size());
    if (n > 0) {
      c.toChild.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      close(c.childIn);
      c.childIn = -1;
      c.toChild.clear();
    }
  }
  if (c.childPid > 0 && !c.childExited) {
    int status = 0;
    if (waitpid(c.childPid, &status, WNOHANG) == c.childPid) {
      c.childExited = true;
      c.childStatus = status;
    }
  }
  // The program is done once it has exited and everything it wrote has been read.
  if (c.childPid > 0 && c.childExited && c.childOut < 0) {
    bool ok = WIFEXITED(c.childStatus) && WEXITSTATUS(c.childStatus) == 0;
    if (!c.staging.empty()) ok = FinishUpload(c) && ok;
    EndChild(c, false);
    c.session.ChildEnded(ok, now);
  }
  Flow(c, now);
}

void Server::ServeOne(int in, int out, const volatile int& stop) {
  const unsigned id = nextId_++;
  // The one caller of standard input and output is the user's own program: its address is that.
  auto c = std::make_unique<Caller>(id, in, out, "standard input", setup_, figures_,
                                    [this, id](const std::string& what) { Log(id, what); });
  c->telnetOn = false;
  const double now = Now();
  c->lastActivity = c->connectedAt = now;
  Log(c->id, "connected on standard input and output");
  c->session.Start(now);
  callers_.push_back(std::move(c));
  Flow(*callers_.back(), now);
  single_ = true;
  Run(stop);
}

void Server::Run(const volatile int& stop) {
  std::vector<pollfd> fds;
  // Where each caller's descriptors are in fds: its input (the socket, or standard input), its
  // output when that is another one, its program's output and input; -1 for none. Only open
  // descriptors take a slot, so the slots never outnumber the descriptor limit.
  struct Slots {
    int in, out, childOut, childIn;
  };
  std::vector<Slots> slots;
  auto add = [&fds](int fd, short events) {
    if (fd < 0) return -1;
    fds.push_back({fd, events, 0});
    return static_cast<int>(fds.size() - 1);
  };
  auto revents = [&fds](int slot) { return slot < 0 ? short{0} : fds[slot].revents; };
  bool pollFailed = false;
  while (stop == 0 && !(single_ && callers_.empty())) {
    fds.clear();
    slots.clear();
    const bool accepting = Now() >= acceptPausedUntil_;
    for (const int l : listeners_)
      fds.push_back({l, static_cast<short>(accepting ? POLLIN : 0), 0});
    for (const auto& c : callers_) {
      short events = 0;
      const bool room = c->childPid < 0 || c->toChild.size() < ChildInputLimit;
      if (room && c->Pending() < SendHighWater) events |= POLLIN;
      const short out = c->Pending() > 0 || WantsToSend(*c) ? POLLOUT : 0;
      Slots s{};
      s.in = add(c->in, static_cast<short>(c->in == c->out ? events | out : events));
      s.out = c->in == c->out ? -1 : add(c->out, out);
      s.childOut = add(c->Pending() < SendLowWater ? c->childOut : -1, POLLIN);
      s.childIn = add(c->toChild.empty() ? -1 : c->childIn, POLLOUT);
      slots.push_back(s);
    }
    fds.push_back({hasher_.WakeDescriptor(), POLLIN, 0});
    bool children = !orphans_.empty();
    for (const auto& c : callers_) children = children || c->childPid > 0;
    const int n = poll(fds.data(), fds.size(), PollMilliseconds(children, Now()));
    if (n < 0 && errno != EINTR) {
      // The host serves on: the callers it has are still there once poll works again.
      if (!pollFailed) Log(0, std::string("poll failed: ") + std::strerror(errno) + "; going on");
      pollFailed = true;
      usleep(PollRetryMicroseconds);
      continue;
    }
    pollFailed = false;
    const double now = Now();
    for (size_t i = 0; i < listeners_.size(); ++i) {
      if (fds[i].revents & POLLIN) Accept(listeners_[i], now);
    }
    // Callers accepted just now were served by Accept; the rest in order of their poll slots.
    for (size_t k = slots.size(); k-- > 0;) {
      Caller& c = *callers_[k];
      const Slots& s = slots[k];
      Serve(c, revents(s.in), revents(s.childOut), revents(s.childIn), now);
      WatchUpload(c, now);
      // Standard output closed by its reader: nobody takes what the host sends.
      if (revents(s.out) & (POLLERR | POLLHUP)) c.lastActivity = -1;
      c.session.Tick(now);
      const bool gone = c.lastActivity < 0;
      if (gone || Overstayed(c, now) ||
          (c.session.HangUpWanted() && c.Pending() == 0 && c.childPid < 0)) {
        Close(k);
      }
    }
    Reap(now);
    TakeLoginAnswers(now);
    RunDueLogins(now);
  }
}

bool Server::RoomFor(const std::string& address) const {
  size_t held = 0;
  for (const auto& c : callers_) held += c->address == address;
  return held < options_.linesPerAddress;
}

// A caller who has answered the host has the idle time; one who never has, only the login time
// from the call's start, however much it takes of what is sent.
bool Server::Overstayed(const Caller& c, double now) const {
  if (c.lastActivity < 0) return false;
  if (now - c.lastActivity > options_.idleSeconds) {
    Log(c.id, "silent too long: hung up");
    return true;
  }
  if (!c.session.Answered() && now - c.connectedAt > options_.loginSeconds) {
    Log(c.id, "no answer to the host in time: hung up");
    return true;
  }
  return false;
}

bool Server::PrepareUpload(Caller& c, ChildRequest& request, double now) {
  const Uploads::Room room = uploads_.RoomFor(c.session.User());
  std::string staging = room.bytes > 0 ? uploads_.Stage() : std::string();
  if (staging.empty()) {
    const std::string why = room.bytes > 0 ? "the uploads folder cannot be written" : room.why;
    Log(c.id, "upload refused: " + why);
    c.session.ExplainTransfer(why);
    c.session.ChildEnded(false, now);
    return false;
  }
  Log(c.id, "upload room " + std::to_string(room.bytes) + " bytes");
  request.workDir = staging;
  c.staging = std::move(staging);
  c.uploadRoom = room.bytes;
  c.uploadWatched = now;
  c.uploadCancelled = false;
  return true;
}

// A transfer that goes past its room is ended; what it left is then taken in by the limits.
void Server::WatchUpload(Caller& c, double now) {
  if (c.staging.empty() || c.childPid <= 0 || c.childExited) return;
  if (now - c.uploadWatched < UploadWatchSeconds) return;
  c.uploadWatched = now;
  if (c.uploadCancelled || uploads_.Staged(c.staging) <= c.uploadRoom) return;
  kill(c.childPid, SIGTERM);
  CancelUpload(c);
}

// No one file may pass the room: the receiver is stopped by the system at the first byte past
// it (and leaves no core behind).
void Server::LimitUpload(Caller& c) {
  const rlimit size{c.uploadRoom + 1, c.uploadRoom + 1};
  const rlimit core{0, 0};
  prlimit(c.childPid, RLIMIT_FSIZE, &size, nullptr);
  prlimit(c.childPid, RLIMIT_CORE, &core, nullptr);
}

void Server::CancelUpload(Caller& c) {
  if (c.uploadCancelled) return;
  c.uploadCancelled = true;
  Log(c.id, "upload past its room of " + std::to_string(c.uploadRoom) + " bytes: ended");
  // The receiver is not there to say so: the caller's sender is told to stop, or it would send
  // the rest of its file into the pages as keys.
  c.Queue(ZmodemCancel);
}

bool Server::FinishUpload(Caller& c) {
  if (WIFSIGNALED(c.childStatus) && WTERMSIG(c.childStatus) == SIGXFSZ) CancelUpload(c);
  const Uploads::Outcome o =
      uploads_.Collect(c.staging, c.session.User(), [&](const std::string& w) { Log(c.id, w); });
  c.staging.clear();
  if (o.oddNames > 0)
    c.session.ExplainTransfer(std::to_string(o.oddNames) + " file(s) with names it does not take");
  if (o.overRoom > 0)
    c.session.ExplainTransfer(std::to_string(o.overRoom) + " file(s) past this host's limits");
  return o.oddNames == 0 && o.overRoom == 0;
}

void Server::AskLogin(Caller& c, LoginCheck check, double now) {
  const LoginThrottle::Turn turn = throttle_.Book(c.address, check.user, now);
  if (turn.at > now) {
    char held[160];
    std::snprintf(held, sizeof held,
                  "caller %u: login from %s held %.0f s: %d failed logins from there, %d for the "
                  "name",
                  c.id, c.address.c_str(), turn.at - now, turn.addressFailures, turn.userFailures);
    Log(0, held);
  }
  c.checking = check.user;
  heldLogins_.push_back({turn.at, c.id, std::move(check)});
}

void Server::RunDueLogins(double now) {
  for (size_t i = 0; i < heldLogins_.size();) {
    HeldLogin& h = heldLogins_[i];
    const bool present = std::any_of(callers_.begin(), callers_.end(),
                                     [&](const auto& c) { return c->id == h.caller; });
    if (present && h.due > now) {
      ++i;
      continue;
    }
    if (present && !hasher_.Submit(h.caller, h.check)) return;  // the worker is full: later
    heldLogins_.erase(heldLogins_.begin() + static_cast<long>(i));
  }
}

void Server::TakeLoginAnswers(double now) {
  for (const HashWorker::Answer& a : hasher_.Take()) {
    for (auto& c : callers_) {
      if (c->id != a.caller) continue;
      throttle_.Answered(c->address, c->checking, a.accepted, now);
      c->checking.clear();
      c->session.LoginChecked(a.accepted, now);
      Flow(*c, now);
      break;
    }
  }
}

// While a program runs, often enough to see it end; with logins held, in time for the next.
int Server::PollMilliseconds(bool children, double now) const {
  double ms = children ? ChildPollMilliseconds : IdlePollMilliseconds;
  for (const HeldLogin& h : heldLogins_) ms = std::min(ms, std::max(0.0, (h.due - now) * 1000));
  return static_cast<int>(std::ceil(ms));
}

}  // namespace kota::host
