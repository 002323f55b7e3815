#include "platform/console/LineBridge.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/machine/Cpu.h"
#include "platform/machine/FastPaths.h"
#include "platform/machine/Line.h"

namespace kota::platform {
namespace {

// What the program wrote last is passed on for at most this long while the line has no room.
constexpr double FinishSeconds = 2.0;
constexpr const char* LineVariablePrefix = "KOTA_COM";

}  // namespace

LineBridge::LineBridge(Cpu& cpu, int com) : cpu_(cpu), com_(com) {
  toProgram_.reserve(ChunkBytes + 1);
  toLine_.resize(ChunkBytes);
  toLine_.clear();
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master_ < 0) return;
  char name[128];
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name)) {
    close(master_);
    master_ = -1;
    return;
  }
  path_ = name;
  slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  termios raw{};
  if (slave_ < 0 || tcgetattr(slave_, &raw) != 0) {
    close(master_);
    master_ = -1;
    return;
  }
  cfmakeraw(&raw);
  raw.c_cflag |= CLOCAL | CREAD;
  tcsetattr(slave_, TCSANOW, &raw);
  line_ = cpu_.HandOver(com_, toProgram_);
}

LineBridge::~LineBridge() {
  Finish();
}

std::string LineBridge::LineEnvironment() const {
  return std::string(LineVariablePrefix) + std::to_string(com_) + "=" + path_;
}

short LineBridge::Events() const {
  return static_cast<short>(POLLIN | (toProgramAt_ < toProgram_.size() ? POLLOUT : 0));
}

bool LineBridge::HandshakeOn() {
  termios settings{};
  return tcgetattr(slave_, &settings) == 0 && (settings.c_cflag & CRTSCTS);
}

bool LineBridge::ToLine() {
  bool moved = false;
  if (toLineAt_ == toLine_.size()) {
    toLine_.resize(ChunkBytes);
    const ssize_t got = read(master_, toLine_.data(), toLine_.size());
    toLine_.resize(got > 0 ? static_cast<size_t>(got) : 0);
    toLineAt_ = 0;
  }
  if (toLineAt_ == toLine_.size()) return false;
  const bool handshake = HandshakeOn();
  while (toLineAt_ < toLine_.size() && line_->TransmitReady()) {
    if (handshake && !line_->Status().cts) break;
    line_->Transmit(toLine_[toLineAt_++]);
    moved = true;
  }
  return moved;
}

bool LineBridge::ToProgram() {
  bool moved = false;
  if (toProgramAt_ == toProgram_.size()) {
    toProgram_.clear();
    toProgramAt_ = 0;
  }
  uint8_t byte;
  while (toProgram_.size() < ChunkBytes && LineFastPath::Take(*line_, byte)) {
    toProgram_.push_back(byte);
    moved = true;
  }
  if (toProgramAt_ < toProgram_.size()) {
    const ssize_t put =
        write(master_, toProgram_.data() + toProgramAt_, toProgram_.size() - toProgramAt_);
    if (put > 0) toProgramAt_ += static_cast<size_t>(put), moved = true;
  }
  return moved;
}

bool LineBridge::Pump() {
  if (!Valid() || finished_) return false;
  const bool out = ToLine();
  const bool in = ToProgram();
  return out || in;
}

void LineBridge::Finish() {
  if (finished_) return;
  finished_ = true;
  if (line_ != nullptr && master_ >= 0) {
    // What the program wrote before it ended still goes out, in order.
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <
           FinishSeconds) {
      if (!ToLine() && toLineAt_ == toLine_.size()) {
        pollfd more{master_, POLLIN, 0};
        if (poll(&more, 1, 0) <= 0 || !(more.revents & POLLIN)) break;
      } else if (toLineAt_ < toLine_.size() && !line_->TransmitReady()) {
        poll(nullptr, 0, 1);
      }
    }
  }
  // What the program did not read: first what waits in its terminal, then what the bridge
  // still holds.
  std::vector<uint8_t> unread;
  if (slave_ >= 0) {
    uint8_t buffer[4096];
    ssize_t got;
    while ((got = read(slave_, buffer, sizeof buffer)) > 0)
      unread.insert(unread.end(), buffer, buffer + got);
  }
  unread.insert(unread.end(), toProgram_.begin() + static_cast<std::ptrdiff_t>(toProgramAt_),
                toProgram_.end());
  if (line_ != nullptr) cpu_.TakeBack(com_, line_, unread);
  line_ = nullptr;
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
  slave_ = master_ = -1;
}

}  // namespace kota::platform
