/*
 * Holds a single process-wide slot for the function that takes log entries, and lets calls send
 * through it from other threads.
 */
#include "src/tally/tally_request_log_entry.h"

#include "records/reply_encoders.h"

namespace zorvane::tally {

void RequestLogSenderSlot::install(RequestLogSender sender) {
    std::lock_guard guard(lock_);
    sender_ = std::move(sender);
}

bool RequestLogSenderSlot::installed() const {
    std::lock_guard guard(lock_);
    return static_cast<bool>(sender_);
}

bool RequestLogSenderSlot::send(TallyRequestLogEntry entry) const {
    RequestLogSender sender;
    {
        // The sender is copied under the lock and run after its release, so a slow sender, or one
        // that calls back into the slot, cannot block on this mutex.
        std::lock_guard guard(lock_);
        sender = sender_;
    }
    if (!sender) {
        return false;
    }
    sender(std::move(entry));
    return true;
}

RequestLogSenderSlot& request_log_sender() {
    static RequestLogSenderSlot slot;
    return slot;
}

std::string serialize_tally_request_log_entry(const TallyRequestLogEntry& entry) {
    return records::encode_reply(entry);
}

void install_request_log_sender(RequestLogSender sender) {
    request_log_sender().install(std::move(sender));
}

}  // namespace zorvane::tally
