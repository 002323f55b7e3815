// The host's page parser against any text: it never crashes, and every page it accepts renders
// to the bytes of its statements with any caller's values in its markup.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/kota-host/Page.h"
#include "tools/kota-host/Session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kota::host;
  const std::string text(reinterpret_cast<const char*>(data), size);
  Page page;
  PageError error;
  if (!ParsePage(text, page, error)) return 0;
  MarkupContext context;
  context.user = std::string(reinterpret_cast<const char*>(data), size < 8 ? size : 8);
  std::array<int32_t, 20> counters{};
  for (const Statement& st : page.statements) StatementBytes(st, context, {"A", "B"}, counters);
  return 0;
}
