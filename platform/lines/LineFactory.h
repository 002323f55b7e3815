#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "platform/devices/Clock.h"
#include "platform/machine/Line.h"

namespace kota::platform {

struct ModemOptions {
  // A dial result (CONNECT, BUSY, NO ANSWER, NO CARRIER) is reported no earlier than this
  // after the dial command's CR, as a real modem's would be.
  double resultDelaySeconds = 3.0;
  // Nobody answering within this long gives NO ANSWER.
  double answerTimeoutSeconds = 30.0;
  // The phone book (PhoneBook.h) that maps a dialled telephone number to a host; empty for
  // none. The machine set-up names it; the modem reads it at every dial.
  std::string phoneBookPath;
  // The host keys accepted for SSH calls (KnownHosts.h); empty for none, so no SSH call is
  // made. The machine set-up names it.
  std::string knownHostsPath;
  // Where the user's SSH keys are; empty for ~/.ssh.
  std::string sshKeyDirectory;
  // The line's own speed: a call's bytes pass both ways at the connection's rate, the rate the
  // UART was set to when the call connected (LinePace), as over a real line; off, as fast as
  // they come. CONNECT names that rate either way.
  bool lineSpeed = false;
};

// The built-in Hayes-compatible modem; it dials the roads of DialString.h (telnet and raw TCP
// hosts, SSH hosts, local programs). Its timing runs on the machine's clock, so it means the
// same in virtual time.
std::unique_ptr<Line> MakeModem(const Clock& clock, ModemOptions options = {});

// A real serial device (or a pseudo-terminal) through termios. Nullptr with a reason in error
// when it cannot be opened.
std::unique_ptr<Line> OpenDeviceLine(std::string_view path, std::string& error);

// The line a COM port's setting names: "modem" for the built-in modem, anything else a serial
// device's path. Nullptr with a reason in error when the device cannot be opened. (The script's
// remote end of the headless machine is made by the headless machine itself.)
inline constexpr std::string_view ModemLineName = "modem";
std::unique_ptr<Line> MakeLine(std::string_view text, const Clock& clock, std::string& error,
                               const ModemOptions& modem = {});

}  // namespace kota::platform
