#pragma once
// Checks logins against the users file on threads of its own, since a password hash takes tens
// of milliseconds by design and the event thread serves every other caller meanwhile. A check
// goes in with the caller's id; its answer comes out with the same id, and a descriptor becomes
// readable whenever answers wait, for the event loop's poll.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/kota-host/Session.h"

namespace kota::host {

inline constexpr size_t HashThreads = 2;
inline constexpr size_t HashQueueLimit = 64;  // checks waiting for a thread

class HashWorker {
 public:
  explicit HashWorker(std::string usersPath);
  ~HashWorker();
  HashWorker(const HashWorker&) = delete;
  HashWorker& operator=(const HashWorker&) = delete;

  // Whether unknown names cost as much as known ones (the system's crypt made a dummy hash).
  bool Even() const { return !dummy_.empty(); }
  // Takes the check unless HashQueueLimit checks already wait: then false, and the caller
  // offers it again later.
  bool Submit(unsigned caller, LoginCheck check);
  // Readable while answers wait.
  int WakeDescriptor() const { return wake_; }
  struct Answer {
    unsigned caller;
    bool accepted;
  };
  // The answers so far, oldest first.
  std::vector<Answer> Take();

 private:
  struct Job {
    unsigned caller;
    LoginCheck check;
  };
  void Work();

  const std::string usersPath_;
  const std::string dummy_;
  int wake_ = -1;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  std::vector<Answer> answers_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace kota::host
