#include "src/command_kit/task_gate.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace zorvane::command_kit {

TaskGate::TaskGate(CommandPool& pool, std::size_t running, std::size_t waiting)
    : pool_(pool), most_running_(std::max<std::size_t>(1, running)), most_waiting_(waiting) {}

bool TaskGate::submit(Task task) {
    {
        const std::lock_guard guard(lock_);
        if (running_ >= most_running_) {
            if (waiting_.size() >= most_waiting_) {
                return false;
            }
            waiting_.push_back(std::move(task));
            return true;
        }
        ++running_;
    }
    pool_.submit([gate = shared_from_this(), task = std::move(task)]() mutable {
        gate->run(std::move(task));
    });
    return true;
}

void TaskGate::run(Task task) {
    // The place this task took passes to the next one waiting, on this thread: nothing is
    // handed back to the pool, which may be stopping.
    while (task) {
        try {
            task();
        } catch (...) {
            // A task answers its own failures; one that throws must not lose its place.
        }
        task = nullptr;
        const std::lock_guard guard(lock_);
        if (waiting_.empty()) {
            --running_;
            return;
        }
        task = std::move(waiting_.front());
        waiting_.pop_front();
    }
}

std::size_t TaskGate::running() const {
    const std::lock_guard guard(lock_);
    return running_;
}

std::size_t TaskGate::waiting() const {
    const std::lock_guard guard(lock_);
    return waiting_.size();
}

std::size_t tasks_per_processor() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 16);
}

}  // namespace zorvane::command_kit
