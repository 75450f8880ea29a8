// One lock per blob key, process-wide. Whoever stores content (looks for a row with the
// hash, writes the blob, inserts the row) or removes a document row and then, when no
// row names the hash any more, its blob, holds the lock of that hash for the whole
// sequence. A removal racing a store of the same content then either runs first (the
// store writes the blob afresh) or sees the new row (and keeps the blob), so a row never
// names a missing blob.
//
// The registry keeps a lock only while somebody holds or waits for it. Any thread may
// take any key's lock; the same thread must not take the same key twice.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace zorvane::documents {

class BlobKeyLock {
  public:
    BlobKeyLock(BlobKeyLock&&) noexcept = default;
    BlobKeyLock& operator=(BlobKeyLock&&) = delete;
    BlobKeyLock(const BlobKeyLock&) = delete;
    BlobKeyLock& operator=(const BlobKeyLock&) = delete;
    ~BlobKeyLock();

    struct Slot;

  private:
    friend BlobKeyLock lock_blob_key(std::string_view key);
    BlobKeyLock(std::string key, std::shared_ptr<Slot> slot)
        : key_(std::move(key)), slot_(std::move(slot)) {}

    std::string key_;
    std::shared_ptr<Slot> slot_;
};

// Waits until no other thread holds the key's lock, then holds it until the returned
// value goes away.
[[nodiscard]] BlobKeyLock lock_blob_key(std::string_view key);

}  // namespace zorvane::documents
