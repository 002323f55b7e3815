/*
 * Runs login checks on a small pool of threads fed from a bounded queue. Submit queues a check,
 * Work takes it and stores the answer, and Take hands over the answers gathered so far. One mutex
 * guards both lists and the stop flag, and an eventfd signals new answers.
 */
#include "tools/kota-host/HashWorker.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "tools/kota-host/Users.h"

namespace kota::host {

HashWorker::HashWorker(std::string usersPath)
    : usersPath_(std::move(usersPath)),
      dummy_(DummyHash()),
      wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  for (size_t i = 0; i < HashThreads; ++i) threads_.emplace_back([this] { Work(); });
}

HashWorker::~HashWorker() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  ready_.notify_all();
  // A check already running is finished first. Joining before the close keeps a worker from
  // writing to a closed descriptor.
  for (std::thread& t : threads_) t.join();
  if (wake_ >= 0) close(wake_);
}

bool HashWorker::Submit(unsigned caller, LoginCheck check) {
  {
    const std::lock_guard lock(mutex_);
    if (jobs_.size() >= HashQueueLimit) return false;
    jobs_.push_back({caller, std::move(check)});
  }
  ready_.notify_one();
  return true;
}

std::vector<HashWorker::Answer> HashWorker::Take() {
  uint64_t count = 0;
  // The wake count is cleared before the answers are taken. In the other order, an answer arriving
  // in between would lose its wake-up.
  [[maybe_unused]] const ssize_t n = read(wake_, &count, sizeof count);
  const std::lock_guard lock(mutex_);
  std::vector<Answer> taken;
  taken.swap(answers_);
  return taken;
}

void HashWorker::Work() {
  for (;;) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    // The lock is released during the slow hash, so Submit and Take need not wait for it.
    const bool accepted = CheckLogin(usersPath_, job.check.user, job.check.Password(), dummy_);
    lock.lock();
    answers_.push_back({job.caller, accepted});
    lock.unlock();
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wake_, &one, sizeof one);
  }
}

}  // namespace kota::host
