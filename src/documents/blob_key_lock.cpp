/*
 * Gives each key its own mutex, found through a shared map. The map's mutex is held just long
 * enough to find or create the slot and count the caller, and the wait for the key happens after
 * its release, so other keys stay available meanwhile.
 */
#include "src/documents/blob_key_lock.h"

#include <cstddef>
#include <mutex>
#include <unordered_map>

namespace zorvane::documents {

struct BlobKeyLock::Slot {
    std::mutex mutex;
    // Holders and waiters; guarded by the registry's mutex.
    std::size_t users = 0;
};

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<BlobKeyLock::Slot>> slots;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

BlobKeyLock lock_blob_key(std::string_view key) {
    std::shared_ptr<BlobKeyLock::Slot> slot;
    {
        auto& shared = registry();
        std::lock_guard lock(shared.mutex);
        auto& entry = shared.slots[std::string(key)];
        if (entry == nullptr) {
            entry = std::make_shared<BlobKeyLock::Slot>();
        }
        // Counted before waiting: otherwise a leaving holder could erase the entry, and a third
        // thread would get a second mutex for the same key.
        ++entry->users;
        slot = entry;
    }
    slot->mutex.lock();
    return BlobKeyLock(std::string(key), std::move(slot));
}

BlobKeyLock::~BlobKeyLock() {
    // A moved-from lock has no slot and releases nothing.
    if (slot_ == nullptr) {
        return;
    }
    slot_->mutex.unlock();
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    if (--slot_->users == 0) {
        shared.slots.erase(key_);
    }
}

}  // namespace zorvane::documents
