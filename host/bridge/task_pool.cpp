/*
 * Each worker loops taking tasks from one queue under one mutex. Destruction sets stopping_, wakes
 * all workers, and joins them.
 */
#include "bridge/task_pool.hpp"

namespace tovik {

TaskPool::TaskPool(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  workers_.clear();  // jthread joins
}

void TaskPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // A worker returns only once the queue is empty, so tasks queued before destruction still
      // run.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs outside the lock so other workers can take tasks meanwhile.
    task();
  }
}

}  // namespace tovik
