#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/machine/LineFiles.h"

namespace kota::platform {

// The host keys the user has accepted for SSH calls, one OpenSSH known_hosts line each, in the
// run directory (the current one), named absolutely.
std::string KnownHostsPath();

// A known_hosts file is read this far at most when a key is added to it.
inline constexpr size_t KnownHostsReadLimit = 1 << 20;

// Adds one known_hosts line to the file at path (made when missing), replacing the file whole
// and owner-only. False when it could not be written, or when the file is there but cannot be
// read, so that no key the user stored earlier is lost.
bool AddKnownHost(const std::string& path, std::string_view line);

}  // namespace kota::platform
