// Tasks that block until the test lets them go, counting those that began and ended.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace zorvane::command_kit {

struct HeldTasks {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int began = 0;
    int ended = 0;

    // What a held task runs.
    void pass() {
        std::unique_lock held(lock);
        ++began;
        changed.notify_all();
        changed.wait(held, [this] { return open; });
        ++ended;
        changed.notify_all();
    }
    // Waits (under the lock) until `done`, at most 30 s: only a fault makes it that long.
    bool wait_until(const std::function<bool()>& done) {
        std::unique_lock held(lock);
        return changed.wait_for(held, std::chrono::seconds(30), done);
    }
    bool wait_for_began(int count) {
        return wait_until([&] { return began >= count; });
    }
    void release() {
        const std::lock_guard held(lock);
        open = true;
        changed.notify_all();
    }
};

}  // namespace zorvane::command_kit
