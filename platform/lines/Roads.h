#pragma once
#include <memory>

#include "platform/lines/HostLink.h"
#include "platform/lines/SshLink.h"

namespace kota::platform {

// The built-in modem's dialer: the one place a dial's road becomes a link (telnet and raw TCP,
// a local program, SSH). A road this build cannot take gives a link that failed at once, with
// its reason for the modem's informative line. An SSH call checks and logs in as ssh says.
std::unique_ptr<HostLink> DialRoad(const DialTarget& target, Bus* bus, double answerTimeoutSeconds,
                                   const SshOptions& ssh = {});

}  // namespace kota::platform
