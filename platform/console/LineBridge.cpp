#include "platform/console/LineBridge.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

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
  toProgram_.resize(ChunkBytes);
  toLine_.reserve(ChunkBytes);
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
  std::vector<uint8_t> waiting;
  // A byte the UART could not send yet goes to the line before anything of the program's.
  line_ = cpu_.HandOver(com_, waiting, toLine_);
  // At most a byte of the UART's and a replay not yet received: they go to the program first.
  if (waiting.size() > toProgram_.size()) toProgram_.resize(waiting.size());
  std::copy(waiting.begin(), waiting.end(), toProgram_.begin());
  toProgramEnd_ = waiting.size();
  carrierAtStart_ = line_ != nullptr && line_->Status().dcd;
}

LineBridge::~LineBridge() {
  Finish();
}

std::string LineBridge::LineVariable(int com) {
  return std::string(LineVariablePrefix) + std::to_string(com);
}

std::string LineBridge::LineEnvironment() const {
  return LineVariable(com_) + "=" + path_;
}

short LineBridge::Events() const {
  return static_cast<short>(POLLIN | (toProgramAt_ < toProgramEnd_ ? POLLOUT : 0));
}

short LineBridge::WakeEvents() const {
  const bool room = toLineAt_ == toLine_.size();
  return static_cast<short>((room ? POLLIN : 0) | (toProgramAt_ < toProgramEnd_ ? POLLOUT : 0));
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
  if (toProgramAt_ == toProgramEnd_) toProgramAt_ = toProgramEnd_ = 0;
  // The line's bytes are taken a window at a time, as the UART takes them one by one.
  while (toProgramEnd_ < toProgram_.size()) {
    ReceiveWindow& w = LineFastPath::Window(*line_);
    if (w.at != w.end) {
      const size_t n =
          std::min(static_cast<size_t>(w.end - w.at), toProgram_.size() - toProgramEnd_);
      std::memcpy(toProgram_.data() + toProgramEnd_, w.at, n);
      w.at += n;
      toProgramEnd_ += n;
      moved = true;
      continue;
    }
    uint8_t byte;
    if (!LineFastPath::Take(*line_, byte)) break;
    // A byte the line gives out of its window may be the first it says after the carrier
    // dropped (a modem's result): that one is the terminal's.
    if (carrierAtStart_ && !line_->Status().dcd) {
      afterDrop_.push_back(byte);
      break;
    }
    toProgram_[toProgramEnd_++] = byte;
    moved = true;
  }
  if (toProgramAt_ < toProgramEnd_) {
    const ssize_t put =
        write(master_, toProgram_.data() + toProgramAt_, toProgramEnd_ - toProgramAt_);
    if (put > 0) toProgramAt_ += static_cast<size_t>(put), moved = true;
  }
  return moved;
}

bool LineBridge::Pump() {
  if (!Valid() || finished_ || hungUp_) return false;
  // Checked first, so that what the line says after the drop stays for the terminal.
  if (carrierAtStart_ && !line_->Status().dcd) {
    HangUp();
    return true;
  }
  const bool out = ToLine();
  const bool in = ToProgram();
  return out || in;
}

// The call is gone: the program's terminal hangs up, as a serial port's does when the carrier
// drops, so that the program ends its transfer instead of waiting out its timeouts.
void LineBridge::HangUp() {
  hungUp_ = true;
  close(master_);
  master_ = -1;
}

void LineBridge::Finish() {
  if (finished_) return;
  finished_ = true;
  if (line_ != nullptr && master_ >= 0) {
    // What the program wrote before it ended still goes out, in order.
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <
           FinishSeconds) {
      const bool moved = ToLine();
      if (toLineAt_ == toLine_.size()) {
        pollfd more{master_, POLLIN, 0};
        if (!moved && (poll(&more, 1, 0) <= 0 || !(more.revents & POLLIN))) break;
      } else if (!moved) {
        // The line has no room, or holds CTS low: wait a little for it.
        poll(nullptr, 0, 1);
      }
    }
  }
  // What the program did not read: first what waits in its terminal, then what the bridge
  // still holds. After a carrier drop that was the program's, and only what came after the
  // drop is the terminal's.
  const bool dropped = hungUp_ || !afterDrop_.empty();
  std::vector<uint8_t> unread;
  if (!dropped) {
    if (slave_ >= 0) {
      uint8_t buffer[4096];
      ssize_t got;
      while ((got = read(slave_, buffer, sizeof buffer)) > 0)
        unread.insert(unread.end(), buffer, buffer + got);
    }
    unread.insert(unread.end(), toProgram_.begin() + static_cast<std::ptrdiff_t>(toProgramAt_),
                  toProgram_.begin() + static_cast<std::ptrdiff_t>(toProgramEnd_));
  }
  unread.insert(unread.end(), afterDrop_.begin(), afterDrop_.end());
  if (line_ != nullptr) cpu_.TakeBack(com_, line_, unread);
  line_ = nullptr;
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
  slave_ = master_ = -1;
}

}  // namespace kota::platform
