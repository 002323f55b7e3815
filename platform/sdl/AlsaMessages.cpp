#include "platform/sdl/AlsaMessages.h"

#include <dlfcn.h>

namespace kota::platform {
namespace {

// The library's name as its run-time package installs it (the ABI SDL links).
constexpr const char* AlsaLibrary = "libasound.so.2";

// alsa-lib's error handler and the call that sets it, declared here so that this code needs
// none of alsa-lib's headers: file, line, function, error number, then a printf format.
using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using SetErrorHandler = int (*)(ErrorHandler);

void DropMessage(const char*, int, const char*, int, const char*, ...) {}

// Gives alsa-lib the handler; a null handler is alsa-lib's own again.
bool SetHandler(void* library, ErrorHandler handler) {
  const auto set = reinterpret_cast<SetErrorHandler>(dlsym(library, "snd_lib_error_set_handler"));
  return set != nullptr && set(handler) == 0;
}

}  // namespace

AlsaMessagesMuted::AlsaMessagesMuted() {
  library_ = dlopen(AlsaLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library_ != nullptr) muted_ = SetHandler(library_, &DropMessage);
}

AlsaMessagesMuted::~AlsaMessagesMuted() {
  if (library_ == nullptr) return;
  if (muted_) SetHandler(library_, nullptr);
  dlclose(library_);
}

}  // namespace kota::platform
