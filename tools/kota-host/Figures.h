#pragma once
// The host's own figures for the statistics panel: calls, downloads and uploads in total and
// today, and the days since the host first ran. Kept in a small text file in the data folder,
// rewritten whole (beside itself, then renamed) on every change.
#include <array>
#include <cstdint>
#include <ctime>
#include <string>

namespace kota::host {

inline constexpr const char* FiguresFileName = "figures";
inline constexpr size_t FiguresFileLimit = 4096;  // a few lines of figures

struct Figures {
  int64_t firstDay = 0;  // days since 1970 of the first run
  int64_t today = 0;     // the day the "today" counts belong to
  int32_t calls = 0, callsToday = 0;
  int32_t downloads = 0, downloadsToday = 0;
  int32_t uploads = 0, uploadsToday = 0;
};

// Days since 1970 in local time.
int64_t DayNumber(std::time_t when);

class FigureBook {
 public:
  // Reads the file at path (a missing or damaged file starts the figures afresh from today; one
  // that cannot be read is also said in Problem).
  FigureBook(std::string path, int64_t today);

  enum class Count { Call, Download, Upload };
  // Counts one event on day `today` and writes the file (a write failure only loses the count
  // on disk: the figures held in memory stay right).
  void Add(Count what, int64_t today);

  const Figures& Current() const { return figures_; }
  // Why the file could not be read, in a sentence for the operator; empty when it could.
  const std::string& Problem() const { return problem_; }
  // The 20 counters of the statistics panel.
  std::array<int32_t, 20> Counters(int64_t today) const;

 private:
  void Roll(int64_t today);
  void Save() const;

  std::string path_;
  std::string problem_;
  Figures figures_;
};

}  // namespace kota::host
