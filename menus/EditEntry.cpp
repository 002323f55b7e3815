#include "menus/EditEntry.h"

#include <string>

#include "menus/BaudList.h"
#include "ui/InputDialog.h"

namespace kota {

namespace {

constexpr bool Upper = true;
constexpr bool Masked = true;

void AppendField(std::string& line, std::string_view text, int width) {
  const auto w = static_cast<size_t>(width);
  line.append(text.substr(0, w));
  line.append(w - std::min(text.size(), w), ' ');
}

}  // namespace

std::string EntryLine(std::string_view name, std::string_view phone, int32_t baudRate,
                      std::string_view userNumber, std::string_view password) {
  std::string line;
  line.reserve(entry::FullLength);
  AppendField(line, name, entry::NameWidth);
  AppendField(line, phone, entry::PhoneWidth);
  AppendField(line, std::to_string(baudRate), entry::BaudWidth);
  AppendField(line, userNumber, entry::UserWidth);
  AppendField(line, password, entry::PasswordWidth);
  return line;
}

bool EditEntry(MenuContext& term, int n) {
  Directory& directory = term.directory;
  if (n < 1 || n > Directory::capacity) return true;
  while (directory.Count() < n) directory.Add()->line.clear();
  const DirectoryEntry& entry = directory[n];

  std::string name(entry.Name());
  InputDialog(term, name, NameCaption, entry::NameWidth, !Upper, !Masked);
  std::string phone(entry.Phone());
  InputDialog(term, phone, PhoneCaption, entry::PhoneWidth, Upper, !Masked);

  // The Baud list chooses by setting the line's rate; the line keeps its own rate.
  const int32_t lineRate = term.settings.baudRate;
  term.settings.baudRate = entry.BaudRate();
  BaudList(term);
  const int32_t entryRate = term.settings.baudRate;
  term.settings.baudRate = lineRate;

  // Edited here, not in the login texts: those belong to the connection in progress, if any,
  // and change only when a dial connects.
  std::string userNumber(entry.UserNumber());
  InputDialog(term, userNumber, UserNumberCaption, entry::UserWidth, Upper, !Masked);
  std::string password(entry.Password());
  InputDialog(term, password, PasswordCaption, entry::PasswordWidth, Upper, Masked);

  directory[n].line = EntryLine(name, phone, entryRate, userNumber, password);
  return SaveDirectory(directory);
}

}  // namespace kota
