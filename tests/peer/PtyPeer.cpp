/*
 * Plays the far end of a serial line through the master of a pseudo-terminal. The constructor
 * leaves either a usable master and slave path or a closed object that Valid() reports. Write and
 * Read try the non-blocking descriptor first and poll only when it has no room or no data, against
 * one deadline for the whole call.
 */
#include "tests/peer/PtyPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace kota::testpeer {

namespace {
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  // The cast drops fractions, so less than a millisecond left counts as time up.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::chrono::steady_clock::time_point Deadline(double seconds) {
  return std::chrono::steady_clock::now() +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
             std::chrono::duration<double>(seconds));
}
}  // namespace

PtyPeer::PtyPeer() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master_ < 0) return;
  char name[128];
  // The slave can be opened only after it has been granted and unlocked.
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname_r(master_, name, sizeof name) != 0) {
    Close();
    return;
  }
  slavePath_ = name;
}

PtyPeer::~PtyPeer() {
  Close();
}

void PtyPeer::Close() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

bool PtyPeer::Write(std::span<const uint8_t> bytes, double timeoutSeconds) {
  const auto deadline = Deadline(timeoutSeconds);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    // A false result can follow a partial write.
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    const int left = MillisecondsLeft(deadline);
    if (left == 0) return false;
    pollfd fd = {master_, POLLOUT, 0};
    poll(&fd, 1, left);
  }
  return true;
}

std::vector<uint8_t> PtyPeer::Read(size_t count, double timeoutSeconds) {
  const auto deadline = Deadline(timeoutSeconds);
  std::vector<uint8_t> got;
  uint8_t buffer[4096];
  while (got.size() < count) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      // Keeps everything read, so the result may exceed count: asked for 10 with 25 waiting, it
      // returns 25.
      got.insert(got.end(), buffer, buffer + n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    const int left = MillisecondsLeft(deadline);
    if (left == 0) break;
    pollfd fd = {master_, POLLIN, 0};
    poll(&fd, 1, left);
  }
  return got;
}

std::optional<termios> PtyPeer::SlaveSettings() const {
  // The settings belong to the terminal, not to one descriptor, so a fresh open sees what the line
  // set.
  const int fd = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  termios settings{};
  const bool ok = tcgetattr(fd, &settings) == 0;
  close(fd);
  if (!ok) return std::nullopt;
  return settings;
}

}  // namespace kota::testpeer
