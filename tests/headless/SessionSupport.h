#pragma once
// Small headless sessions in tests: a fresh directory per session, a script given as text (see
// tests/support/Sessions.h), and a fake program that talks to COM 1 by polling the UART.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/Machine.h"
#include "platform/machine/Uart.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/Sessions.h"

namespace kota::test {

inline constexpr uint16_t Com1 = platform::ComBase[0];

inline void OpenCom1(platform::Machine& m) {
  m.cpu.Out(Com1 + platform::uart::ModemControl, platform::uart::McrDtr | platform::uart::McrRts);
}

inline void SendText(platform::Machine& m, std::string_view text) {
  for (char c : text) {
    while ((m.cpu.In(Com1 + platform::uart::LineStatus) & platform::uart::LsrTransmitEmpty) == 0) {
    }
    m.cpu.Out(Com1 + platform::uart::Data, static_cast<uint8_t>(c));
  }
}

inline bool ReceiveByte(platform::Machine& m, uint8_t& byte) {
  if ((m.cpu.In(Com1 + platform::uart::LineStatus) & platform::uart::LsrDataReady) == 0)
    return false;
  byte = m.cpu.In(Com1 + platform::uart::Data);
  return true;
}

// A PNG file's pixels as 8-bit red, green and blue; empty when it cannot be read.
struct PngPixels {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> rgb;
};
inline PngPixels ReadPng(const std::string& path) {
  PngPixels out;
  png_image read{};
  read.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&read, path.c_str())) return out;
  read.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(read));
  if (!png_image_finish_read(&read, nullptr, out.rgb.data(), 0, nullptr)) return PngPixels{};
  out.width = read.width;
  out.height = read.height;
  return out;
}

}  // namespace kota::test
