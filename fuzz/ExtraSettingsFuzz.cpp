// kota.ini's reader with arbitrary text: any text gives settings (never a crash or a hang), and
// what the terminal writes for any settings reads back the same, also after whatever the user
// added to the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/ExtraSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kota;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ExtraSettings settings = ParseExtraSettings(text);
  if (!(ParseExtraSettings(FormatExtraSettings(settings)) == settings)) std::abort();
  // A user's lines before the file's own do not change what the file's own lines say.
  const std::string edited = std::string(text) + "\n" + FormatExtraSettings(settings);
  if (!(ParseExtraSettings(edited) == settings)) std::abort();
  return 0;
}
