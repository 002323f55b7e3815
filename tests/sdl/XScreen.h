#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kota::test {

// The top-left width x height pixels of an X server's screen as 0xRRGGBB, row by row; empty
// when the server cannot be reached.
std::vector<uint32_t> GrabXScreen(const std::string& display, int width, int height);

}  // namespace kota::test
