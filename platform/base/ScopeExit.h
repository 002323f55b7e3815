#pragma once
#include <utility>

namespace kota::platform {

// Runs an action when the scope ends, however it ends: by a return, or by a halt of the machine
// unwinding through it.
//
//   ScopeExit restore([&] { flag = false; });
template <typename Action>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(Action action) : action_(std::move(action)) {}
  ~ScopeExit() { action_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  Action action_;
};

}  // namespace kota::platform
