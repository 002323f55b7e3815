/*
 * Turns a text list of boards into new dialing directory lines, keeping the parsing and the
 * decisions apart from the disk. ReadBoardList makes Board records from the text, PlanImport works
 * out the resulting directory and phone book text in memory, and ImportBoardList does the reading
 * and writing around them. Bad syntax stops the whole import, while a board that cannot be used is
 * refused alone and the rest go on. The helpers hand their reasons back as text, which ends up in
 * the report.
 */
#include "app/DirectoryImport.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "core/FileAccess.h"
#include "menus/EditEntry.h"
#include "platform/base/Ascii.h"
#include "platform/lines/PhoneBook.h"

namespace kota::app {

namespace {

constexpr int PortLimit = 65535;

// The cast matters where char is signed: bytes from 128 up, as in UTF-8 names, would be negative
// there and count as control characters. Tab is the one control character let through.
bool IsText(std::string_view line) {
  return std::none_of(line.begin(), line.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 32 && c != '\t') || b == 127;
  });
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = platform::UpperCase(c);
  return upper;
}

// The roads a board's connection type names, and the port each has when none is given.
enum class Road { Telnet, Ssh, Raw, None };
// One row per connection type; a second spelling of a road is just another row with the same Road.
struct RoadName {
  std::string_view type;
  Road road;
  int defaultPort;  // 0: the list must give one
};
constexpr RoadName RoadNames[] = {
    {"Telnet", Road::Telnet, 23},
    {"SSH", Road::Ssh, 22},
    {"SSHNA", Road::Ssh, 22},  // SSH without the list's own authentication: the same road
    {"Raw", Road::Raw, 0},
};

// The result points into the static table, so it stays valid; nullptr means the type has no row,
// which DialString turns into a refusal.
const RoadName* FindRoad(std::string_view type) {
  // A board that names no type is a telnet board, the kind every such list began with.
  if (type.empty()) return &RoadNames[0];
  for (const RoadName& r : RoadNames) {
    if (platform::SameLetters(type, r.type)) return &r;
  }
  return nullptr;
}

// An empty text takes the road's default, or gives nothing when that default is 0.
std::optional<int> PortNumber(std::string_view text, int defaultPort) {
  if (text.empty()) return defaultPort == 0 ? std::nullopt : std::optional<int>(defaultPort);
  int port = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), port);
  // Comparing end with the end of the text refuses trailing characters: "22x" parses as 22 but
  // stops at the x. A number too large for int comes back as a failure, and 70000 parses but is
  // over PortLimit.
  if (failure != std::errc{} || end != text.data() + text.size() || port < 1 || port > PortLimit)
    return std::nullopt;
  return port;
}

// The dial string for the board; empty, with the reason, when KOTA cannot dial it.
std::string DialString(const Board& board, std::string& why) {
  const RoadName* road = FindRoad(board.connectionType);
  if (road == nullptr) {
    why = "a " + board.connectionType + " connection, which KOTA does not dial";
    return {};
  }
  // The slash test catches an address written as a URL, which would otherwise end up behind a
  // second scheme.
  if (board.address.empty() || board.address.find_first_of(" \t/") != std::string::npos) {
    why = board.address.empty() ? "no address" : "the address " + board.address + " is no host";
    return {};
  }
  const std::optional<int> port = PortNumber(board.port, road->defaultPort);
  if (!port) {
    why = board.port.empty() ? "no port" : "the port " + board.port + " is no port";
    return {};
  }
  // An IPv6 address is written in brackets, so that its colons are not taken for the port's.
  const bool v6 = board.address.find(':') != std::string::npos;
  const std::string host = v6 ? "[" + board.address + "]" : board.address;
  // The port is left out only when it is the road's default: telnet to "host" at 23 gives "host",
  // at 2323 "host:2323". Raw has default 0, which PortNumber never returns, so its port is always
  // written. An IPv6 host keeps even the default port.
  const std::string hostPort =
      *port == road->defaultPort && !v6 ? host : host + ":" + std::to_string(*port);
  switch (road->road) {
    case Road::Telnet:
      return hostPort;
    case Road::Ssh:
      return "ssh://" + (board.user.empty() ? "" : board.user + "@") + hostPort;
    case Road::Raw:
      return "raw://" + hostPort;
    case Road::None:
      break;
  }
  return {};
}

// Both places are searched because a directory line may hold a number that the phone book does not
// list. Entries are compared by PhoneNumberKey, not by the phone field's raw text.
bool NumberTaken(long number, std::string_view phoneBook, const Directory& directory) {
  const std::string key = std::to_string(number);
  if (platform::FindInPhoneBook(phoneBook, key)) return true;
  for (const DirectoryEntry& e : directory) {
    if (platform::PhoneNumberKey(e.Phone()) == key) return true;
  }
  return false;
}

// The new name is cut to the field's width before comparing, so two long names that differ only
// beyond NameWidth count as the same board.
bool NameTaken(std::string_view name, const Directory& directory) {
  for (const DirectoryEntry& e : directory) {
    if (platform::TrimBlanks(e.Name()) == platform::TrimBlanks(name.substr(0, entry::NameWidth)))
      return true;
  }
  return false;
}

// The field's text when it fits its width; else empty, and a note of it.
std::string Fitting(std::string_view text, int width, std::string_view what, std::string& notes) {
  if (text.size() <= static_cast<size_t>(width)) return Upper(text);
  // The first note opens a parenthesis and later ones follow a comma; PlanImport adds the closing
  // one when notes is not empty.
  notes += notes.empty() ? " (" : ", ";
  notes +=
      std::string(what) + " left out: longer than its " + std::to_string(width) + " characters";
  return {};
}

}  // namespace

std::optional<std::vector<Board>> ReadBoardList(std::string_view text, std::string& error) {
  std::vector<Board> boards;
  int number = 0;
  size_t at = 0;
  // A final newline does not start another line: at then equals the text's size and the loop ends.
  // Blank and comment lines are counted too, so the number in an error matches the one an editor
  // shows.
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    // The carriage return has to go before IsText, which would refuse it as a control character.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string where = "line " + std::to_string(number);
    if (!IsText(line)) {
      error = where + " is not text";
      return std::nullopt;
    }
    line = platform::TrimBlanks(line);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      // At least three characters are needed, so "[]" is refused, and the substr below has
      // something between the brackets to take.
      if (line.back() != ']' || line.size() < 3) {
        error = where + " is no section: " + std::string(line);
        return std::nullopt;
      }
      // Each section starts a new Board, even under a repeated name; the key lines after it go to
      // boards.back().
      boards.emplace_back().name = platform::TrimBlanks(line.substr(1, line.size() - 2));
      continue;
    }
    // The first equals sign divides the line, so a value may contain more of them: "Password=a=b"
    // gives "a=b".
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      error = where + " is neither a section nor a key=value line: " + std::string(line);
      return std::nullopt;
    }
    // Without this check, boards.back() below would be called on an empty vector, which is
    // undefined.
    if (boards.empty()) {
      error = where + " comes before the first board's [section]";
      return std::nullopt;
    }
    const std::string_view key = platform::TrimBlanks(line.substr(0, equals));
    const std::string value(platform::TrimBlanks(line.substr(equals + 1)));
    Board& board = boards.back();
    struct Key {
      std::string_view name;
      std::string Board::*field;
    };
    // Each key is tied to its Board member, so another key needs only a row here. A key without a
    // row is skipped silently, and a repeated key overwrites the earlier value.
    static constexpr Key Keys[] = {{"Address", &Board::address},
                                   {"Port", &Board::port},
                                   {"ConnectionType", &Board::connectionType},
                                   {"Username", &Board::user},
                                   {"Password", &Board::password}};
    for (const Key& k : Keys) {
      if (platform::SameLetters(key, k.name)) board.*k.field = value;
    }
  }
  if (boards.empty()) {
    error = "no board in it (a board is a [section] with an Address= line)";
    return std::nullopt;
  }
  return boards;
}

// Works on copies and writes no file. Every check is made against the plan as it grows, so a board
// is also refused for a name or a last free line taken by an earlier board of the same list.
ImportPlan PlanImport(const std::vector<Board>& boards, const Directory& directory,
                      std::string_view phoneBook, std::string_view source) {
  ImportPlan plan{
      .directory = directory, .phoneBook = std::string(phoneBook), .added = {}, .refused = {}};
  bool bookHeader = false;
  // Kept across boards, so the search for a free number resumes where the last one stopped.
  long next = ImportedNumberFirst;
  for (const Board& board : boards) {
    const std::string name = board.name.substr(0, entry::NameWidth);
    std::string why;
    const std::string dial = DialString(board, why);
    if (dial.empty()) {
      plan.refused.push_back(board.name + ": " + why);
      continue;
    }
    if (NameTaken(name, plan.directory)) {
      plan.refused.push_back(board.name + ": the directory has it already");
      continue;
    }
    if (plan.directory.Full()) {
      plan.refused.push_back(board.name + ": the directory is full (" +
                             std::to_string(DirectoryCapacity) + " lines)");
      continue;
    }
    std::string phone = dial;
    // A dial string too long for the phone field is never cut. The line gets the first free
    // number, say 5550100, and the book gets that number, two spaces and the dial string. The next
    // long one finds 5550100 taken in plan.phoneBook and moves on to 5550101.
    if (dial.size() > static_cast<size_t>(entry::PhoneWidth)) {
      while (NumberTaken(next, plan.phoneBook, plan.directory)) ++next;
      phone = std::to_string(next);
      if (!bookHeader) {
        // A book whose last line lacks its newline would otherwise have the comment joined to that
        // line.
        if (!plan.phoneBook.empty() && plan.phoneBook.back() != '\n') plan.phoneBook += '\n';
        plan.phoneBook += "# imported from " + std::string(source) + "\n";
        bookHeader = true;
      }
      plan.phoneBook += phone + "  " + dial + "\n";
    }
    std::string notes;
    // SSH names its user in the dial string; the user number field is the host's own login's.
    const std::string user = Fitting(board.user, entry::UserWidth, "the user name", notes);
    const std::string password =
        Fitting(board.password, entry::PasswordWidth, "the password", notes);
    // Full() was ruled out above, so the result of Add() is used without a test.
    plan.directory.Add()->line = EntryLine(name, phone, DefaultBaudRate, user, password);
    plan.added.push_back(board.name + " (" + dial + (phone != dial ? ", number " + phone : "") +
                         ")" + (notes.empty() ? "" : notes + ")"));
  }
  return plan;
}

bool ImportBoardList(const std::string& file, std::string& report) {
  std::string text;
  // The one byte beyond the limit lets the size test below tell a list of exactly 1048576 bytes
  // from a longer one.
  if (ReadWholeFile(file.c_str(), text, BoardListReadLimit + 1) != FileRead::Read) {
    report = "cannot read " + file + "\n";
    return false;
  }
  if (text.size() > BoardListReadLimit) {
    report = file + " is larger than a list of boards can be\n";
    return false;
  }
  std::string error;
  const auto boards = ReadBoardList(text, error);
  if (!boards) {
    report = file + ": " + error + "; nothing was changed\n";
    return false;
  }
  std::string directoryText, phoneBook;
  const char* book = platform::PhoneBookFileName.data();
  const FileRead bookRead = ReadWholeFile(book, phoneBook);
  // Only Unreadable stops the import; a missing file is accepted, as it is on a first start.
  if (ReadWholeFile(DirectoryFileName, directoryText) == FileRead::Unreadable ||
      bookRead == FileRead::Unreadable) {
    report = "cannot read KOTA.PHO or phonebook.txt; nothing was changed\n";
    return false;
  }
  // An empty KOTA.PHO is treated like a missing one: the boards are added to the default
  // directory.
  const Directory directory =
      directoryText.empty() ? DefaultDirectory() : ParseDirectory(directoryText);
  const std::string oldBook = phoneBook;
  const ImportPlan plan = PlanImport(*boards, directory, phoneBook, file);
  for (const std::string& line : plan.added) report += "added: " + line + "\n";
  for (const std::string& line : plan.refused) report += "not added: " + line + "\n";
  // A list whose boards were all refused still counts as success; the report gives the reasons.
  if (!plan.changed()) {
    report += "nothing to add; nothing was changed\n";
    return true;
  }
  // The book goes first because new directory lines may refer to numbers in it. It is not written
  // when every dial string fitted the phone field.
  if (plan.phoneBook != oldBook && !ReplaceFile(book, plan.phoneBook, FileAccess::Shared)) {
    report += "cannot write phonebook.txt; nothing was changed\n";
    return false;
  }
  if (!SaveDirectory(plan.directory)) {
    // What bookRead said decides the way back: a book that did not exist before is deleted, one
    // that did is rewritten from oldBook, and one that was not changed is left alone.
    if (bookRead == FileRead::Missing) {
      ::unlink(book);
    } else if (plan.phoneBook != oldBook) {
      ReplaceFile(book, oldBook, FileAccess::Shared);
    }
    report += "cannot write KOTA.PHO; nothing was changed\n";
    return false;
  }
  report += std::to_string(plan.added.size()) + " added to KOTA.PHO (" +
            std::to_string(plan.directory.Count()) + " of " + std::to_string(DirectoryCapacity) +
            " lines now)\n";
  return true;
}

}  // namespace kota::app
