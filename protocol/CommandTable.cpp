#include "protocol/CommandTable.h"

#include <charconv>
#include <string_view>

#include "protocol/ProtocolContext.h"

namespace kota {

namespace {

// The program's built-in data: the row count, then one name and argument count for each code
// from 1 on. Empty names are codes without a command of their own.
constexpr std::string_view CommandData =
    "37,"
    "cls,0,color,1,ts,0,tr,0,xy,2,line,6,circle,4,paint,4,draw,0,palette,2,play,0,plot,3,"
    ",0,icon,9,iconify,0,,0,"
    ",0,,0,,0,,0,,0,,0,,0,,0,,0,,0,,0,,0,,0,,0,,0,"
    "sysinfo,40,newlistbox,2,addlistbox,0,selectlistbox,0,vhdr,3,vdata,128";

// Reads the data items one at a time, as a DATA statement would.
class DataReader {
 public:
  explicit DataReader(std::string_view data) : rest_(data) {}

  bool Next(std::string_view& item) {
    if (done_) return false;
    const size_t comma = rest_.find(',');
    item = rest_.substr(0, comma);
    if (comma == std::string_view::npos) {
      done_ = true;
    } else {
      rest_.remove_prefix(comma + 1);
    }
    return true;
  }

  bool NextNumber(int& value) {
    std::string_view item;
    if (!Next(item)) return false;
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value);
    return error == std::errc{} && end == item.data() + item.size();
  }

 private:
  std::string_view rest_;
  bool done_ = false;
};

}  // namespace

void LoadCommandTable(ProtocolContext& term) {
  CommandTable& table = term.commandTable;
  table = CommandTable{};
  DataReader reader(CommandData);
  int rows = 0;
  if (reader.NextNumber(rows)) {
    for (int code = 1; code <= rows && code < CommandCodes; ++code) {
      std::string_view name;
      int count = 0;
      if (!reader.Next(name) || !reader.NextNumber(count)) break;
      table.names[static_cast<size_t>(code)] = name;
      table.counts[static_cast<size_t>(code)] = static_cast<int16_t>(count);
    }
  }
}

}  // namespace kota
