// Runs tasks on the command pool with at most `running` of them at once. A task that finds
// every place taken waits in the gate's own queue, holding no thread, and runs on the
// thread of a task that ends; when `waiting` tasks already wait, the gate refuses it, so
// the caller can answer at once ("busy, try again") rather than hold its own thread for a
// turn that may be long in coming. For work that starts a process per task (a page drawn
// by the PDF helper): a burst of requests must not start one process each, nor take every
// thread that commands are answered on.
//
// Shared: a task holds the gate until it ends, so make it with std::make_shared. Any thread
// may call `submit`; the pool must outlive every task.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "src/command_kit/command_pool.h"

namespace zorvane::command_kit {

class TaskGate : public std::enable_shared_from_this<TaskGate> {
  public:
    using Task = std::move_only_function<void()>;

    TaskGate(CommandPool& pool, std::size_t running, std::size_t waiting);
    TaskGate(const TaskGate&) = delete;
    TaskGate& operator=(const TaskGate&) = delete;

    // Runs `task` now or after those waiting before it; false (and `task` is dropped
    // unrun) when the queue is full.
    [[nodiscard]] bool submit(Task task);

    [[nodiscard]] std::size_t running() const;
    [[nodiscard]] std::size_t waiting() const;

  private:
    void run(Task task);

    CommandPool& pool_;
    const std::size_t most_running_;
    const std::size_t most_waiting_;
    mutable std::mutex lock_;
    std::size_t running_ = 0;
    std::deque<Task> waiting_;
};

// About one task per processor: the number the system reports, at least 2 and at most 16.
[[nodiscard]] std::size_t tasks_per_processor();

}  // namespace zorvane::command_kit
