// The pool on which asynchronous commands run. It grows by one thread whenever a task
// arrives and no thread is idle, so a command that blocks (a TallyPrime call waiting
// minutes for its turn) never holds up the others; a thread that stays idle for
// `idle_retirement` ends. There is no upper bound: the number of threads follows the
// number of commands running at once.
//
// Owns its threads, its queue and one lock that guards both. `submit` may be called from
// any thread. The destructor lets queued and running tasks finish and joins every thread,
// so whatever the tasks use must outlive the pool.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace zorvane::command_kit {

class CommandPool {
  public:
    using Task = std::move_only_function<void()>;

    explicit CommandPool(std::chrono::milliseconds idle_retirement = std::chrono::seconds(30));
    CommandPool(const CommandPool&) = delete;
    CommandPool& operator=(const CommandPool&) = delete;
    ~CommandPool();

    void submit(Task task);

    // Threads that have not retired yet.
    [[nodiscard]] std::size_t thread_count() const;

  private:
    struct Worker {
        std::thread thread;
        bool finished = false;
    };

    void work(Worker& self);
    void join_finished_workers(std::unique_lock<std::mutex>& held);

    const std::chrono::milliseconds idle_retirement_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Task> queue_;
    std::list<Worker> workers_;
    std::size_t idle_ = 0;
    std::size_t live_ = 0;
    bool stopping_ = false;
};

}  // namespace zorvane::command_kit
