#pragma once
#include <string_view>

#include "protocol/CommandTable.h"

namespace kota {

struct ProtocolContext;

// Runs the command of one packet text: its code byte followed by its fixed and free parts, at
// least one byte.
void DispatchCommand(ProtocolContext& term, std::string_view packet);

}  // namespace kota
