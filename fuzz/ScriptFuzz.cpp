// The headless session script parser: any text parses or is refused with a line number.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/headless/Script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kota::platform::Script script;
  kota::platform::ScriptError error;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!kota::platform::ParseScript(text, script, error)) {
    if (error.line < 1 || error.message.empty()) __builtin_trap();
  }
  return 0;
}
