#pragma once
// Running small headless sessions in tests: a fresh directory per session, a script given as
// text, and a fake program that talks to COM 1 by polling the UART.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/Machine.h"
#include "platform/Uart.h"
#include "platform/headless/HeadlessMachine.h"
#include "platform/headless/Script.h"
#include "tests/support/ScratchDirectory.h"

namespace kota::test {

struct SessionResult {
  int status = -1;
  std::string messages;  // every report, a line each
};

// Parses and runs a script in the current directory.
inline SessionResult RunSession(std::string_view text, const platform::Program& program,
                                platform::HeadlessOptions options = {}) {
  platform::Script script;
  platform::ScriptError error;
  if (!platform::ParseScript(text, script, error)) {
    ADD_FAILURE() << "script line " << error.line << ": " << error.message;
    return {};
  }
  SessionResult result;
  options.report = [&](std::string_view m) {
    result.messages += m;
    result.messages += '\n';
  };
  result.status = platform::RunHeadless(script, options, program);
  return result;
}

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

}  // namespace kota::test
