#include "src/command_kit/command_pool.h"

#include <system_error>
#include <utility>
#include <vector>

namespace zorvane::command_kit {

CommandPool::CommandPool(std::chrono::milliseconds idle_retirement)
    : idle_retirement_(idle_retirement) {}

CommandPool::~CommandPool() {
    std::list<Worker> workers;
    {
        std::lock_guard held(lock_);
        stopping_ = true;
        wake_.notify_all();
        workers.swap(workers_);
    }
    for (auto& worker : workers) {
        worker.thread.join();
    }
}

void CommandPool::submit(Task task) {
    std::unique_lock held(lock_);
    join_finished_workers(held);
    queue_.push_back(std::move(task));
    if (queue_.size() <= idle_) {
        wake_.notify_one();
        return;
    }
    auto& worker = workers_.emplace_back();
    ++live_;
    try {
        worker.thread = std::thread([this, &worker] { work(worker); });
    } catch (const std::system_error&) {
        // No thread to spare: the running ones take the task in turn; with none, the task
        // is dropped, and its responder answers that the command ended without a reply.
        workers_.pop_back();
        --live_;
        if (live_ == 0) {
            auto dropped = std::move(queue_.back());
            queue_.pop_back();
            held.unlock();
        }
    }
}

std::size_t CommandPool::thread_count() const {
    std::lock_guard held(lock_);
    return live_;
}

void CommandPool::work(Worker& self) {
    std::unique_lock held(lock_);
    while (true) {
        if (!queue_.empty()) {
            auto task = std::move(queue_.front());
            queue_.pop_front();
            held.unlock();
            try {
                task();
            } catch (...) {
                // A task answers its own failures; one that still throws must not end the thread.
            }
            task = nullptr;
            held.lock();
            continue;
        }
        if (stopping_) {
            break;
        }
        ++idle_;
        const bool woken =
            wake_.wait_for(held, idle_retirement_, [this] { return !queue_.empty() || stopping_; });
        --idle_;
        if (!woken) {
            break;
        }
    }
    --live_;
    self.finished = true;
}

void CommandPool::join_finished_workers(std::unique_lock<std::mutex>& held) {
    std::vector<std::thread> finished;
    for (auto worker = workers_.begin(); worker != workers_.end();) {
        if (worker->finished) {
            finished.push_back(std::move(worker->thread));
            worker = workers_.erase(worker);
        } else {
            ++worker;
        }
    }
    if (finished.empty()) {
        return;
    }
    // A finished worker touches nothing of the pool any more; join without holding the lock.
    held.unlock();
    for (auto& thread : finished) {
        thread.join();
    }
    held.lock();
}

}  // namespace zorvane::command_kit
