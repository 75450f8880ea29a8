// The record of one gateway call, as the request runner fills it and the request log
// stores and uploads it. Times are whole milliseconds.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "records/record_table.h"

namespace zorvane::tally {

struct TallyRequestLogEntry {
    std::string id;
    std::string operation;
    std::string call;
    std::optional<std::string> company;
    std::string target;
    std::optional<std::string> request_kind;
    std::optional<std::string> request_xml;
    bool request_xml_truncated = false;
    std::string outcome;
    std::optional<std::string> error;
    std::optional<std::int64_t> response_bytes;
    std::optional<std::string> response_excerpt;
    std::uint64_t ahead = 0;
    std::int64_t queued_at_ms = 0;
    std::int64_t started_at_ms = 0;
    std::int64_t finished_at_ms = 0;
    std::int64_t wait_ms = 0;
    std::int64_t duration_ms = 0;
    std::int64_t timeout_ms = 0;
    std::int64_t cooldown_ms = 0;
    std::string app_version;

    static const auto& record_table() {
        using Entry = TallyRequestLogEntry;
        static const auto table = records::table(
            "TallyRequestLogEntry", records::key("id", &Entry::id),
            records::key("operation", &Entry::operation), records::key("call", &Entry::call),
            records::key("company", &Entry::company), records::key("target", &Entry::target),
            records::key("requestKind", &Entry::request_kind),
            records::key("requestXml", &Entry::request_xml),
            records::key("requestXmlTruncated", &Entry::request_xml_truncated),
            records::key("outcome", &Entry::outcome), records::key("error", &Entry::error),
            records::key("responseBytes", &Entry::response_bytes),
            records::key("responseExcerpt", &Entry::response_excerpt),
            records::key("ahead", &Entry::ahead), records::key("queuedAtMs", &Entry::queued_at_ms),
            records::key("startedAtMs", &Entry::started_at_ms),
            records::key("finishedAtMs", &Entry::finished_at_ms),
            records::key("waitMs", &Entry::wait_ms),
            records::key("durationMs", &Entry::duration_ms),
            records::key("timeoutMs", &Entry::timeout_ms),
            records::key("cooldownMs", &Entry::cooldown_ms),
            records::key("appVersion", &Entry::app_version));
        return table;
    }
};

// The entry as one JSON object, keys in declaration order, absent values as null.
[[nodiscard]] std::string serialize_tally_request_log_entry(const TallyRequestLogEntry& entry);

// Hands an entry to the request log without waiting; the request log drops it when it has
// stopped.
using RequestLogSender = std::function<void(TallyRequestLogEntry)>;

// Where the request log installs its sender when it starts. Until then calls build no
// entries at all. Installed once; read by every gateway call.
class RequestLogSenderSlot {
  public:
    void install(RequestLogSender sender);
    [[nodiscard]] bool installed() const;
    // Sends when a sender is installed; returns whether it was.
    bool send(TallyRequestLogEntry entry) const;

  private:
    mutable std::mutex lock_;
    RequestLogSender sender_;
};

[[nodiscard]] RequestLogSenderSlot& request_log_sender();
void install_request_log_sender(RequestLogSender sender);

}  // namespace zorvane::tally
