/*
 * Keeps totals of calls, downloads and uploads beside counts for one day, in memory and as key and
 * value lines in a small file. The constructor loads that file or starts from zero, Add counts an
 * event and rewrites the file, and Counters lays the figures out in numbered slots. Callers pass
 * the day in as a number of the kind DayNumber makes from a clock time.
 */
#include "tools/kota-host/Figures.h"

#include <sstream>

#include "tools/kota-host/Files.h"

namespace kota::host {

int64_t DayNumber(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  // Days since 1970 of the local calendar date.
  const int y = local.tm_year + 1900 - (local.tm_mon < 2 ? 1 : 0);
  // The year here starts in March, so a leap day falls at its end, and 400 such years make an era
  // of 146097 days. For 1 January 1970 y is 1969, era 4, yoe 369, doy 306 and doe 135080, and
  // 584388 + 135080 - 719468 gives 0.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int m = local.tm_mon + 1;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + local.tm_mday - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<int64_t>(era) * 146097 + doe - 719468;
}

FigureBook::FigureBook(std::string path, int64_t today) : path_(std::move(path)) {
  std::string text;
  if (!path_.empty()) {
    const std::string error = ReadOwnFile(path_, FiguresFileLimit, text);
    if (!error.empty() && error != OwnFileMissing)
      problem_ = "the figures file " + path_ + " " + error + ": the figures start afresh";
  }
  std::istringstream in(text);
  std::string key;
  int64_t value = 0;
  Figures f;
  bool any = false;
  // Reading stops at the first pair whose value is not a number and keeps what came before it;
  // unknown keys are passed over.
  while (in >> key >> value) {
    any = true;
    auto count = [&](int32_t& into) {
      // A count outside the 32-bit range becomes 0 and is not clamped.
      into = value >= 0 && value <= INT32_MAX ? static_cast<int32_t>(value) : 0;
    };
    if (key == "first-day")
      f.firstDay = value;
    else if (key == "today")
      f.today = value;
    else if (key == "calls")
      count(f.calls);
    else if (key == "calls-today")
      count(f.callsToday);
    else if (key == "downloads")
      count(f.downloads);
    else if (key == "downloads-today")
      count(f.downloadsToday);
    else if (key == "uploads")
      count(f.uploads);
    else if (key == "uploads-today")
      count(f.uploadsToday);
  }
  // Without a usable first day all the counts are dropped as well. A first day after today would
  // make the days online zero or less.
  if (!any || f.firstDay <= 0 || f.firstDay > today) {
    f = Figures{};
    f.firstDay = today;
    f.today = today;
  }
  figures_ = f;
  Roll(today);
}

void FigureBook::Roll(int64_t today) {
  // A different day in either direction clears the day counts, so a clock set back does so too.
  if (figures_.today == today) return;
  figures_.today = today;
  figures_.callsToday = figures_.downloadsToday = figures_.uploadsToday = 0;
}

void FigureBook::Add(Count what, int64_t today) {
  Roll(today);
  auto bump = [](int32_t& total, int32_t& day) {
    if (total < INT32_MAX) ++total;
    if (day < INT32_MAX) ++day;
  };
  switch (what) {
    case Count::Call:
      bump(figures_.calls, figures_.callsToday);
      break;
    case Count::Download:
      bump(figures_.downloads, figures_.downloadsToday);
      break;
    case Count::Upload:
      bump(figures_.uploads, figures_.uploadsToday);
      break;
  }
  Save();
}

std::array<int32_t, 20> FigureBook::Counters(int64_t today) const {
  Figures f = figures_;
  // This method is const and cannot call Roll, so it clears the day counts in its copy.
  if (f.today != today) f.callsToday = f.downloadsToday = f.uploadsToday = 0;
  std::array<int32_t, 20> c{};
  c[0] = f.calls;
  c[1] = f.callsToday;
  c[10] = static_cast<int32_t>(today - f.firstDay + 1);  // days online, the first day counted
  c[11] = f.downloads;
  c[12] = f.downloadsToday;
  c[13] = f.uploads;
  c[14] = f.uploadsToday;
  return c;
}

void FigureBook::Save() const {
  if (path_.empty()) return;
  std::ostringstream out;
  const Figures& f = figures_;
  out << "first-day " << f.firstDay << "\ntoday " << f.today << "\ncalls " << f.calls
      << "\ncalls-today " << f.callsToday << "\ndownloads " << f.downloads << "\ndownloads-today "
      << f.downloadsToday << "\nuploads " << f.uploads << "\nuploads-today " << f.uploadsToday
      << "\n";
  // A write that fails loses only the count on disk.
  ReplaceOwnFile(path_, out.str());
}

}  // namespace kota::host
