#pragma once
#include <string_view>

namespace kota::platform {

// Writes all of data to the descriptor, going on after a signal and after a short write. False
// when a write fails or takes nothing, with errno as the failed write left it.
bool WriteAll(int fd, std::string_view data);

}  // namespace kota::platform
