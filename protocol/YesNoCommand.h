#pragma once
#include <string_view>

namespace kota {

struct ProtocolContext;

// Code 16, the host's yes/no prompt: its default answer (position 2) and its question (position
// 3 on) in the YesNoDialog, and the answer to the host. Takes the packet text from its code byte
// on.
void YesNoCommand(ProtocolContext& term, std::string_view packet);

}  // namespace kota
