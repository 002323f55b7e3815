/*
 * Connects the emulated UART to a serial device, with one thread doing the reads, the writes and
 * the modem control. Received bytes go from that thread through received_ to Receive, and sent
 * bytes from Transmit through toSend_ back to the thread. Before it sleeps, the thread arms a flag
 * for the room or bytes it lacks, and Receive or Transmit then signals wakeup_. Once the device is
 * lost, gone_ is set, Status shows its lines off and output is discarded. SetFormat is the
 * exception: it sets the device directly on its caller's thread.
 */
#include "platform/lines/DeviceLine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/base/Bus.h"
#include "platform/lines/LineFactory.h"
#include "platform/machine/Uart.h"

namespace kota::platform {

namespace {

constexpr int SafetyPollMilliseconds = 250;
// RTS goes low when the receive queue has less room than this, and up again at the second.
constexpr size_t RoomToHold = DeviceLine::ReceiveQueueSize / 8;
// The gap between the two limits keeps RTS from flapping: between an eighth and a quarter free, it
// stays as it was. Receive also waits for this much room before it wakes the thread.
constexpr size_t RoomToResume = DeviceLine::ReceiveQueueSize / 4;

// Line control register bits.
constexpr uint8_t LcrWordLength = 0x03;
constexpr uint8_t LcrTwoStopBits = 0x04;
constexpr uint8_t LcrParity = 0x08;
constexpr uint8_t LcrEvenParity = 0x10;
constexpr uint8_t LcrStickParity = 0x20;
constexpr uint8_t LcrBreak = 0x40;
// Break is left out because it is switched by its own ioctl and must not count as a change of
// format.
constexpr uint8_t LcrFormat =
    LcrWordLength | LcrTwoStopBits | LcrParity | LcrEvenParity | LcrStickParity;

constexpr std::array<DeviceSpeed, 17> Speeds = {{
    {B50, 50},
    {B75, 75},
    {B110, 110},
    {B134, 134},
    {B150, 150},
    {B200, 200},
    {B300, 300},
    {B600, 600},
    {B1200, 1200},
    {B1800, 1800},
    {B2400, 2400},
    {B4800, 4800},
    {B9600, 9600},
    {B19200, 19200},
    {B38400, 38400},
    {B57600, 57600},
    {B115200, 115200},
}};

}  // namespace

// Picks the nearest speed in the table. The comparison is strict and the table ascends, so a tie
// keeps the slower one: 7200 is 2400 away from both 4800 and 9600 and gives 4800. A rate above the
// table gives 115200.
DeviceSpeed SpeedForDivisor(uint16_t divisor) {
  const auto wanted = static_cast<uint32_t>(uart::BitsPerSecond(divisor));
  DeviceSpeed best = Speeds[0];
  for (const DeviceSpeed& speed : Speeds) {
    const auto distance = [wanted](uint32_t bps) {
      return bps > wanted ? bps - wanted : wanted - bps;
    };
    if (distance(speed.bitsPerSecond) < distance(best.bitsPerSecond)) best = speed;
  }
  return best;
}

// Line control 0x1A, for example, has word length index 2, parity on and the even bit set, which
// gives CS7 and PARENB with one stop bit.
void ApplyLineControl(termios& settings, uint8_t lineControl) {
  static constexpr std::array<tcflag_t, 4> Sizes = {CS5, CS6, CS7, CS8};
  // Cleared first, since the settings come from the device and would otherwise keep bits of the
  // previous format.
  settings.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
  settings.c_cflag |= Sizes[lineControl & LcrWordLength];
  if (lineControl & LcrTwoStopBits) settings.c_cflag |= CSTOPB;
  if (lineControl & LcrParity) {
    settings.c_cflag |= PARENB;
    // The UART selects even parity with a bit; termios selects odd. Stick parity is mark
    // parity without that bit and space parity with it, which is how CMSPAR reads PARODD.
    if (!(lineControl & LcrEvenParity)) settings.c_cflag |= PARODD;
    if (lineControl & LcrStickParity) settings.c_cflag |= CMSPAR;
  }
}

ModemLines ModemLinesFromDevice(int bits) {
  ModemLines lines;
  lines.dcd = (bits & TIOCM_CAR) != 0;
  lines.cts = (bits & TIOCM_CTS) != 0;
  lines.dsr = (bits & TIOCM_DSR) != 0;
  lines.ri = (bits & TIOCM_RNG) != 0;
  return lines;
}

std::unique_ptr<Line> OpenDeviceLine(std::string_view path, std::string& error) {
  return DeviceLine::Open(path, error);
}

std::unique_ptr<DeviceLine> DeviceLine::Open(std::string_view path, std::string& error) {
  const std::string name(path);
  // Without O_NONBLOCK the open could wait for carrier, and later a read or write could hold the
  // thread where neither stop_ nor wakeup_ reaches it.
  const int fd = open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + name + ": " + std::strerror(errno);
    return nullptr;
  }
  termios settings{};
  if (!isatty(fd) || tcgetattr(fd, &settings) != 0) {
    error = name + " is not a serial device";
    close(fd);
    return nullptr;
  }
  cfmakeraw(&settings);
  // Carrier is read through the modem lines, never left to the driver: a line without
  // CLOCAL is hung up for good by the kernel when carrier drops, and could not redial.
  // Closing the device leaves DTR as the terminal last set it.
  settings.c_cflag |= CREAD | CLOCAL;
  settings.c_cflag &= ~(HUPCL | CRTSCTS);
  settings.c_iflag &= ~(IXON | IXOFF | IXANY);
  // With a minimum of one byte, a read that finds nothing fails with EAGAIN. With zero it could
  // return 0, which Run takes for a lost device.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &settings) != 0) {
    error = "cannot set up " + name + ": " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  int bits = 0;
  // A device that refuses this request, as a pseudo-terminal does, is run without modem lines.
  const bool modemLines = ioctl(fd, TIOCMGET, &bits) == 0;
  // From here the line owns the descriptor, so the failure below returns without closing it.
  std::unique_ptr<DeviceLine> line(new DeviceLine(fd, modemLines));
  if (!line->wakeup_.Valid()) {
    error = "cannot start the reader of " + name;
    return nullptr;
  }
  line->SetFormat(uart::ResetDivisor, uart::ResetLineControl);
  // Started last, when the device is set up and nothing Run uses is still being prepared.
  line->thread_ = std::thread([raw = line.get()] { raw->Run(); });
  return line;
}

DeviceLine::DeviceLine(int fd, bool modemLines) : fd_(fd), modemLines_(modemLines) {
  if (modemLines_) RefreshModemLines();
}

DeviceLine::~DeviceLine() {
  // The flag is set before the signal, so the woken thread sees it, and the join comes before
  // close, so Run never works on a closed descriptor.
  stop_.store(true, std::memory_order_release);
  if (wakeup_.Valid()) wakeup_.Signal();
  if (thread_.joinable()) thread_.join();
  close(fd_);
}

void DeviceLine::Attach(Bus& bus) {
  Line::Attach(bus);
  // Atomic because the thread may already be running; until a bus is stored, Announce does
  // nothing.
  announceTo_.store(&bus, std::memory_order_release);
}

void DeviceLine::Announce() {
  Bus* bus = announceTo_.load(std::memory_order_acquire);
  if (bus == nullptr) return;
  bus->RaiseAttention();
  bus->Wake();
}

bool DeviceLine::Receive(uint8_t& byte) {
  if (!received_.Pop(byte)) return false;
  // The thread is not woken for each byte taken, only once a quarter of the queue is free and it
  // has said that it waits for room.
  if (received_.Room() >= RoomToResume && wantsRoom_.Claim()) wakeup_.Signal();
  return true;
}

void DeviceLine::Transmit(uint8_t byte) {
  if (!toSend_.Push(byte)) return;  // the UART sends only while TransmitReady
  if (wantsBytes_.Claim()) wakeup_.Signal();
}

ModemLines DeviceLine::Status() {
  const bool gone = gone_.load(std::memory_order_acquire);
  ModemLines lines;
  if (modemLines_) {
    const uint8_t msr = status_.load(std::memory_order_acquire);
    lines.dcd = !gone && (msr & uart::MsrDcd) != 0;
    lines.cts = !gone && (msr & uart::MsrCts) != 0;
    lines.dsr = !gone && (msr & uart::MsrDsr) != 0;
    lines.ri = !gone && (msr & uart::MsrRi) != 0;
  } else {
    // With no modem lines to read, the device counts as connected and ready until it is lost.
    lines.dcd = lines.cts = lines.dsr = !gone;
  }
  // Clear-to-send also follows the room ahead of the device.
  lines.cts = lines.cts && toSend_.Room() > 0;
  return lines;
}

void DeviceLine::SetModemControl(bool dtr, bool rts) {
  const uint8_t control = (dtr ? uart::McrDtr : 0) | (rts ? uart::McrRts : 0);
  if (control_.exchange(control, std::memory_order_acq_rel) != control && modemLines_) {
    wakeup_.Signal();  // the thread owns the device's modem control lines
  }
}

void DeviceLine::SetFormat(uint16_t divisor, uint8_t lineControl) {
  const bool breakNow = (lineControl & LcrBreak) != 0;
  // Handled before the early return below, which would otherwise skip a write that changes nothing
  // but break.
  if (breakNow != breakOn_) {
    ioctl(fd_, breakNow ? TIOCSBRK : TIOCCBRK);
    breakOn_ = breakNow;
  }
  const DeviceSpeed speed = SpeedForDivisor(divisor);
  const uint8_t format = lineControl & LcrFormat;
  // The UART reports every write of its registers; the device is set only on a change.
  if (formatSet_ && speed.code == speed_.code && format == format_) return;
  termios settings{};
  // On a failure here or below nothing is remembered, so the next register write tries again.
  if (tcgetattr(fd_, &settings) != 0) return;
  cfsetispeed(&settings, speed.code);
  cfsetospeed(&settings, speed.code);
  ApplyLineControl(settings, format);
  if (tcsetattr(fd_, TCSANOW, &settings) != 0) return;
  speed_ = speed;
  format_ = format;
  formatSet_ = true;
}

void DeviceLine::RefreshModemLines() {
  int bits = 0;
  if (ioctl(fd_, TIOCMGET, &bits) != 0) return;
  const ModemLines lines = ModemLinesFromDevice(bits);
  const uint8_t msr = (lines.dcd ? uart::MsrDcd : 0) | (lines.cts ? uart::MsrCts : 0) |
                      (lines.dsr ? uart::MsrDsr : 0) | (lines.ri ? uart::MsrRi : 0);
  // The first call comes from the constructor, before any bus is attached, and so only fills in
  // the status.
  if (status_.exchange(msr, std::memory_order_acq_rel) != msr) {
    Bus* bus = announceTo_.load(std::memory_order_acquire);
    if (bus != nullptr) bus->Wake();  // the carrier lamp may change
  }
}

void DeviceLine::ApplyModemControl(bool holdRts) {
  int wanted = control_.load(std::memory_order_acquire);
  if (holdRts) wanted &= ~uart::McrRts;
  if (wanted == appliedControl_) return;
  // Each line goes into one of two masks, so both are set explicitly: DTR wanted with RTS held
  // back gives raise = TIOCM_DTR and lower = TIOCM_RTS.
  int raise = 0, lower = 0;
  ((wanted & uart::McrDtr) ? raise : lower) |= TIOCM_DTR;
  ((wanted & uart::McrRts) ? raise : lower) |= TIOCM_RTS;
  if (raise != 0) ioctl(fd_, TIOCMBIS, &raise);
  if (lower != 0) ioctl(fd_, TIOCMBIC, &lower);
  appliedControl_ = wanted;
}

// Each pass reads, writes and updates the modem lines, and goes round again while bytes move. It
// sleeps only after a pass without progress.
void DeviceLine::Run() {
  using SteadyClock = std::chrono::steady_clock;
  auto lastRefresh = SteadyClock::now();
  bool holdRts = false;
  while (!stop_.load(std::memory_order_acquire)) {
    bool progress = false;
    const bool gone = gone_.load(std::memory_order_relaxed);

    if (!gone) {
      // This is only the free part up to the end of the ring; the part after the wrap is filled on
      // the next pass. When the queue is full nothing is read, and the bytes wait in the driver.
      std::span<uint8_t> room = received_.WriteSpan();
      if (!room.empty()) {
        const ssize_t n = read(fd_, room.data(), room.size());
        if (n > 0) {
          received_.Commit(static_cast<size_t>(n));
          Announce();
          progress = true;
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
          // Unplugged, or the far side of a pseudo-terminal closed.
          gone_.store(true, std::memory_order_release);
          Announce();
          progress = true;
        }
      }
    }

    if (gone_.load(std::memory_order_relaxed)) {
      // Keeps the queue from filling up with bytes that nobody will take.
      toSend_.Discard();
    } else {
      std::span<const uint8_t> pending = toSend_.ReadSpan();
      if (!pending.empty()) {
        const ssize_t n = write(fd_, pending.data(), pending.size());
        if (n > 0) {
          toSend_.Consume(static_cast<size_t>(n));
          progress = true;
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          gone_.store(true, std::memory_order_release);
          Announce();
          progress = true;
        }
      }
    }

    if (modemLines_) {
      const size_t room = received_.Room();
      if (room < RoomToHold) holdRts = true;
      if (room >= RoomToResume) holdRts = false;
      ApplyModemControl(holdRts);
      const auto now = SteadyClock::now();
      if (now - lastRefresh >= std::chrono::milliseconds(RefreshMilliseconds)) {
        lastRefresh = now;
        RefreshModemLines();
      }
    }
    if (progress) continue;

    // Say what we wait for, look once more, then sleep.
    const bool full = received_.Room() == 0;
    const bool nothingToSend = toSend_.Empty();
    // Armed before the second look: a byte queued after the first look but before arming brings no
    // signal, and only the second look finds it.
    if (full) wantsRoom_.Arm();
    if (nothingToSend) wantsBytes_.Arm();
    if ((full && received_.Room() >= RoomToResume) || (nothingToSend && !toSend_.Empty())) {
      wantsRoom_.Disarm();
      wantsBytes_.Disarm();
      continue;
    }
    short events = 0;
    if (!gone_.load(std::memory_order_relaxed)) {
      if (!full) events |= POLLIN;
      if (!nothingToSend) events |= POLLOUT;
    }
    // A device we wait nothing from is left out: its hang-up would wake us over and over.
    pollfd fds[2] = {{events != 0 ? fd_ : -1, events, 0}, {wakeup_.Fd(), POLLIN, 0}};
    // The timeout also keeps the modem lines refreshed while no bytes move.
    poll(fds, 2, modemLines_ ? RefreshMilliseconds : SafetyPollMilliseconds);
    wantsRoom_.Disarm();
    wantsBytes_.Disarm();
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      // Read once more next time round: that read tells a hang-up from data still buffered.
      if (!(fds[0].revents & POLLIN)) {
        gone_.store(true, std::memory_order_release);
        Announce();
      }
    }
    // Emptied so that a signal already served does not end the next poll at once.
    if (fds[1].revents != 0) wakeup_.Drain();
  }
}

}  // namespace kota::platform
