#include "platform/console/ProgramState.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/base/ScopeExit.h"

namespace kota::platform {
namespace {

// The most of a process's /proc files read, and the most entries of a poll or descriptors of a
// select looked at (a waiting shell polls one).
constexpr size_t ProcFileBytes = 1024;
constexpr size_t PollEntries = 64;
constexpr long SelectDescriptors = 1024;
constexpr int SyscallArguments = 6;

// The text of a small /proc file, or empty when it cannot be read (the process has gone).
std::string_view ReadSmall(const char* path, std::array<char, ProcFileBytes>& buffer) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const ssize_t got = read(fd, buffer.data(), buffer.size() - 1);
  close(fd);
  return got > 0 ? std::string_view(buffer.data(), static_cast<size_t>(got)) : std::string_view();
}

// The fields of a stat line after the command's name: [0] the state, [3] the session, [17] the
// number of threads. Empty when the line cannot be parsed.
struct StatFields {
  char state = 0;
  long session = -1;
  long threads = 0;
};
StatFields ParseStat(std::string_view stat) {
  StatFields fields;
  const size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return fields;
  std::string_view rest = stat.substr(close + 1);
  for (int index = 0; index <= 17 && !rest.empty(); ++index) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view field = rest.substr(0, end);
    if (index == 0 && !field.empty()) fields.state = field[0];
    if (index == 3 || index == 17) {
      const long value = std::strtol(std::string(field).c_str(), nullptr, 10);
      (index == 3 ? fields.session : fields.threads) = value;
    }
    rest.remove_prefix(end);
  }
  return fields;
}

bool IsNumber(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

// Where a task stands: the system call it is in with its arguments (or "running").
bool ParseSyscall(std::string_view text, long& call, std::array<long, SyscallArguments>& args) {
  if (text.empty() || text.starts_with("running")) return false;
  const std::string copy(text);
  const char* at = copy.c_str();
  char* end = nullptr;
  call = std::strtol(at, &end, 10);
  if (end == at) return false;
  for (long& arg : args) {
    at = end;
    arg = static_cast<long>(std::strtoul(at, &end, 16));
  }
  return true;
}

// Calls that wait for another process of the session, which is judged by itself.
bool WaitsForAnother(long call) {
  switch (call) {
    case SYS_wait4:
    case SYS_waitid:
    case SYS_rt_sigsuspend:
    case SYS_futex:
#ifdef SYS_pause
    case SYS_pause:
#endif
      return true;
    default:
      return false;
  }
}

bool ReadsDescriptor(long call) {
  switch (call) {
    case SYS_read:
    case SYS_readv:
    case SYS_pread64:
    case SYS_preadv:
    case SYS_preadv2:
      return true;
    default:
      return false;
  }
}

}  // namespace

ProgramState::Look ProgramState::LookNow() {
  Look look;
  if (busyPid_ > 0) {
    std::string ignored;
    if (!TaskWaits(busyPid_, busyTid_, ignored) && InSession(busyPid_)) return look;
    busyPid_ = busyTid_ = -1;
  }
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return look;
  const ScopeExit closeProc([proc] { closedir(proc); });
  std::array<char, ProcFileBytes> buffer{};
  bool any = false;
  while (const dirent* entry = readdir(proc)) {
    if (!IsNumber(entry->d_name)) continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    const StatFields fields = ParseStat(ReadSmall((base + "/stat").c_str(), buffer));
    if (fields.session != session_) continue;
    any = true;
    const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
    if (fields.threads <= 1) {
      if (!TaskWaits(pid, pid, look.fingerprint)) return Busy(pid, pid);
      continue;
    }
    DIR* tasks = opendir((base + "/task").c_str());
    if (tasks == nullptr) return Look{};
    const ScopeExit closeTasks([tasks] { closedir(tasks); });
    while (const dirent* task = readdir(tasks)) {
      if (!IsNumber(task->d_name)) continue;
      const pid_t tid = static_cast<pid_t>(std::atol(task->d_name));
      if (!TaskWaits(pid, tid, look.fingerprint)) return Busy(pid, tid);
    }
  }
  look.waiting = any;
  return look;
}

ProgramState::Look ProgramState::Busy(pid_t pid, pid_t tid) {
  busyPid_ = pid;
  busyTid_ = tid;
  return Look{};
}

bool ProgramState::InSession(pid_t pid) const {
  std::array<char, ProcFileBytes> buffer{};
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  return ParseStat(ReadSmall(path.c_str(), buffer)).session == session_;
}

bool ProgramState::TaskWaits(pid_t pid, pid_t tid, std::string& fingerprint) const {
  const std::string base = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid);
  std::array<char, ProcFileBytes> buffer{};
  const StatFields fields = ParseStat(ReadSmall((base + "/stat").c_str(), buffer));
  switch (fields.state) {
    case 'Z':
    case 'X':
    case 'T':
    case 't':
      // Ended, or stopped (a job stopped for reading the console in the background): it does
      // nothing until it is given something.
      fingerprint += std::to_string(tid) + fields.state + ';';
      return true;
    case 'S':
      break;
    default:
      return false;  // running, or in the middle of something it cannot be woken from
  }
  long call = -1;
  std::array<long, SyscallArguments> args{};
  const std::string_view syscall = ReadSmall((base + "/syscall").c_str(), buffer);
  if (!ParseSyscall(syscall, call, args)) return false;
  fingerprint += std::to_string(tid) + ' ';
  fingerprint += syscall.substr(0, std::min(syscall.find('\n'), syscall.size()));
  fingerprint += ' ';
  const std::string_view schedule = ReadSmall((base + "/schedstat").c_str(), buffer);
  fingerprint += schedule.substr(0, std::min(schedule.find('\n'), schedule.size()));
  fingerprint += ';';
  if (WaitsForAnother(call)) return true;
  // A read of the console, or of a pipe whose writer is another process of the session.
  if (ReadsDescriptor(call)) return IsConsole(pid, args[0], true);
  switch (call) {
#ifdef SYS_poll
    case SYS_poll:
#endif
    case SYS_ppoll:
#ifdef SYS_select
    case SYS_select:
#endif
    case SYS_pselect6:
      return PollsConsole(pid, call, args.data());
#ifdef SYS_epoll_wait
    case SYS_epoll_wait:
#endif
    case SYS_epoll_pwait:
#ifdef SYS_epoll_pwait2
    case SYS_epoll_pwait2:
#endif
      // What an epoll set holds cannot be seen: a program that has the console is taken to
      // wait for it.
      return HoldsConsole(pid);
    default:
      return false;
  }
}

bool ProgramState::IsConsole(pid_t pid, long fd, bool pipes) const {
  if (fd < 0) return false;
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  std::array<char, 256> target{};
  const ssize_t n = readlink(link.c_str(), target.data(), target.size() - 1);
  if (n <= 0) return false;
  const std::string_view name(target.data(), static_cast<size_t>(n));
  return name == console_ || (pipes && name.starts_with("pipe:"));
}

bool ProgramState::HoldsConsole(pid_t pid) const {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* fds = opendir(folder.c_str());
  if (fds == nullptr) return false;
  const ScopeExit closeFds([fds] { closedir(fds); });
  while (const dirent* entry = readdir(fds)) {
    if (IsNumber(entry->d_name) && IsConsole(pid, std::atol(entry->d_name), false)) return true;
  }
  return false;
}

bool ProgramState::PollsConsole(pid_t pid, long call, const long* args) const {
  const std::string path = "/proc/" + std::to_string(pid) + "/mem";
  const int mem = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (mem < 0) return HoldsConsole(pid);
  const ScopeExit closeMem([mem] { close(mem); });
  const bool isPoll =
#ifdef SYS_poll
      call == SYS_poll ||
#endif
      call == SYS_ppoll;
  if (isPoll) {
    std::array<pollfd, PollEntries> entries{};
    const size_t count = std::min(static_cast<size_t>(args[1]), entries.size());
    const ssize_t got = pread(mem, entries.data(), count * sizeof(pollfd), args[0]);
    if (got != static_cast<ssize_t>(count * sizeof(pollfd))) return HoldsConsole(pid);
    for (size_t i = 0; i < count; ++i) {
      if ((entries[i].events & POLLIN) && IsConsole(pid, entries[i].fd, false)) return true;
    }
    return false;
  }
  // select and pselect6: the descriptors below nfds set in the set to read.
  const long nfds = std::min(args[0], SelectDescriptors);
  if (args[1] == 0 || nfds <= 0) return false;
  std::array<unsigned char, SelectDescriptors / 8> bits{};
  const size_t bytes = static_cast<size_t>((nfds + 7) / 8);
  if (pread(mem, bits.data(), bytes, args[1]) != static_cast<ssize_t>(bytes))
    return HoldsConsole(pid);
  for (long fd = 0; fd < nfds; ++fd) {
    if ((bits[static_cast<size_t>(fd / 8)] >> (fd % 8) & 1) && IsConsole(pid, fd, false))
      return true;
  }
  return false;
}

}  // namespace kota::platform
