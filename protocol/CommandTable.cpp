/*
 * Copies each command's fixed word count into the context's run-time table, indexed by code.
 */
#include "protocol/CommandTable.h"

#include "protocol/ProtocolContext.h"

namespace kota {

void LoadCommandTable(ProtocolContext& term) {
  term.commandTable = CommandTable{};
  for (const Command& c : Commands) term.commandTable.counts[c.code] = c.count;
}

}  // namespace kota
