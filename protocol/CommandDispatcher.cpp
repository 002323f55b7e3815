/*
 * Turns one packet into at most one call of a routine from the command table.
 */
#include "protocol/CommandDispatcher.h"

#include "protocol/ProtocolContext.h"

namespace kota {

void DispatchCommand(ProtocolContext& term, std::string_view packet) {
  if (packet.empty()) return;
  const Command* command = FindCommand(static_cast<uint8_t>(packet[0]));
  // A code without a command does nothing.
  if (command == nullptr) return;
  WordList words;
  // Own-layout routines get the words all 0; a word-list packet that fails to decode runs nothing.
  if (command->layout == Layout::WordList && !DecodeWordList(packet, words)) return;
  command->run(term, packet, words);
}

}  // namespace kota
