#pragma once
// Code under test run to the halt of the machine: a test ends a run that would otherwise wait
// for ever by throwing MachineHalt (TestMachine::Halt), and the halt unwinds to here.
#include <optional>

#include "platform/machine/Frontend.h"

namespace kota::test {

// Runs code on the machine until it returns (nothing) or the machine halts (the halt's status).
template <typename Code>
std::optional<int> RunToHalt(Code&& code) {
  try {
    code();
  } catch (const platform::MachineHalt& halt) {
    return halt.status;
  }
  return std::nullopt;
}

}  // namespace kota::test
