#pragma once
// kota --import FILE: another terminal's list of boards brought into the dialing directory. The
// list read is the INI-style one of sections, a board each ("[Name]", then Address=, Port=,
// ConnectionType=, Username=, Password= lines). Each board of a road KOTA dials (telnet, SSH,
// raw TCP) becomes a line of KOTA.PHO with that road; a dial string longer than the phone field
// goes into the modem's phone book under a number of its own, and the line gets that number.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Settings.h"

namespace kota::app {

// A list larger than this is no list of boards.
inline constexpr size_t BoardListReadLimit = 1 << 20;

// The numbers given to imported dial strings that do not fit the phone field: the first of
// them, counted up past any the phone book or the directory has already.
inline constexpr long ImportedNumberFirst = 5550100;

// One board of the list as read.
struct Board {
  std::string name;
  std::string address;
  std::string port;            // as written; empty for the road's own port
  std::string connectionType;  // as written
  std::string user;
  std::string password;
};

// The boards of the list's text, in order; nothing, with the reason (naming the line), when the
// text is no such list: a line that is neither a section, a key=value, a comment nor blank, a
// key before the first section, a byte that is no text.
std::optional<std::vector<Board>> ReadBoardList(std::string_view text, std::string& error);

// What the import does to the two files, and what it says.
struct ImportPlan {
  Directory directory;               // the directory with the boards added
  std::string phoneBook;             // the phone book's text with the new numbers added
  std::vector<std::string> added;    // "NAME (dial string)"
  std::vector<std::string> refused;  // "NAME: why"
  bool changed() const { return !added.empty(); }
};

// Adds the boards to the directory (after its last entry, up to its 99) and to the phone book's
// text. A board of a road KOTA does not dial, one without an address, one whose name the
// directory has already, and any once the directory is full are refused with the reason; a
// user name or password longer than its field is left out of the line, and said.
ImportPlan PlanImport(const std::vector<Board>& boards, const Directory& directory,
                      std::string_view phoneBook, std::string_view source);

// The import of the list at `file` into the current directory's KOTA.PHO and phone book: both
// rewritten whole (the phone book first, put back should KOTA.PHO fail), nothing changed on a
// list that cannot be read. What was added and refused goes into `report`, a line each. False
// when nothing could be done (the reason in `report`).
bool ImportBoardList(const std::string& file, std::string& report);

}  // namespace kota::app
