// What the program knows about its TallyPrime: where the gateway listens, which company is
// selected, what the last status check found, a short-lived cache of one company's groups,
// and beside it each company's masters that vouchers are read against (voucher types and the
// ledgers' tax fields).
//
// Four members, each behind its own lock: the connection, `running`, `checked` and the
// master caches (groups and company masters under one lock, emptied together). Every user takes one lock at a time, copies or replaces a small value and
// releases it; no code holds two of these locks at once and none is held across a
// TallyPrime call or a wait. Blocking work never touches the state: it receives a
// `TallyConnection` copy. Any thread may call any member.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/masters_records.h"
#include "records/record_table.h"
#include "src/platform/clock.h"
#include "tally_client/client/company_masters.h"

namespace zorvane::tally {

using records::GroupDto;

struct TallyConnection {
    std::string host = "localhost";
    std::uint16_t port = 9000;
    std::optional<std::string> company;

    friend bool operator==(const TallyConnection&, const TallyConnection&) = default;
};

// The answer of the status commands and the payload of "tally-status-changed".
struct TallyStatusResult {
    bool running = false;
    std::optional<std::string> company;
    bool checked = false;

    friend bool operator==(const TallyStatusResult&, const TallyStatusResult&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "TallyStatusResult", records::key("running", &TallyStatusResult::running),
            records::key("company", &TallyStatusResult::company),
            records::key("checked", &TallyStatusResult::checked));
        return table;
    }
};

// Cached groups are served for at most this long (an entry exactly this old still counts).
inline constexpr std::chrono::seconds group_cache_lifetime{300};

// A company's masters as read once, shared read-only by every caller.
using SharedCompanyMasters = std::shared_ptr<const tally_client::CompanyMasters>;

class TallyState {
  public:
    explicit TallyState(platform::Clock& clock = platform::steady_clock()) : clock_(clock) {}
    TallyState(const TallyState&) = delete;
    TallyState& operator=(const TallyState&) = delete;

    [[nodiscard]] TallyConnection connection() const;
    // Applies `change` to the connection under its lock.
    template <typename Change>
    void update_connection(Change&& change) {
        std::lock_guard guard(connection_lock_);
        change(connection_);
    }

    [[nodiscard]] bool running() const;
    [[nodiscard]] bool checked() const;
    // What a status check found before it stored its own result.
    struct PreviousStatus {
        bool running = false;
        bool checked = false;
    };
    // Records the outcome of a status check: `running` first, then `checked` set to true,
    // one lock at a time; returns the values each replaced.
    PreviousStatus record_status_check(bool reachable);

    // The cached groups of `company` (same length, equal with A-Z folded) when the entry
    // is at most 300 s old; a miss leaves the entry in place.
    [[nodiscard]] std::optional<std::vector<GroupDto>> cached_groups(
        std::string_view company) const;
    void store_group_cache(std::string company, std::vector<GroupDto> groups);
    // Empties the group cache and every company's masters, and counts one more invalidation.
    void invalidate_group_cache();

    // How many invalidations there have been. A reader of TallyPrime notes it before it
    // reads and stores with `store_group_cache_if_current`, so groups read before a write
    // emptied the cache never land in it afterwards.
    [[nodiscard]] std::uint64_t group_cache_generation() const;
    // Stores like `store_group_cache` when no invalidation happened since `generation` was
    // noted; returns whether it stored.
    bool store_group_cache_if_current(std::uint64_t generation, std::string company,
                                      std::vector<GroupDto> groups);

    // The masters of `company` (companies compared with A-Z folded) when they were stored at
    // most 300 s ago; null otherwise. One entry per company.
    [[nodiscard]] SharedCompanyMasters cached_company_masters(std::string_view company) const;
    // Stores the company's masters when no invalidation happened since `generation` (of
    // `group_cache_generation`) was noted; returns whether it stored.
    bool store_company_masters_if_current(std::uint64_t generation, std::string_view company,
                                          SharedCompanyMasters masters);

  private:
    struct MastersEntry {
        SharedCompanyMasters masters;
        platform::Clock::time_point stored_at;
    };
    struct GroupCache {
        std::string company;
        std::vector<GroupDto> groups;
        platform::Clock::time_point stored_at;
    };

    platform::Clock& clock_;
    mutable std::mutex connection_lock_;
    TallyConnection connection_;
    mutable std::mutex running_lock_;
    bool running_ = false;
    mutable std::mutex checked_lock_;
    bool checked_ = false;
    mutable std::mutex group_cache_lock_;
    std::optional<GroupCache> group_cache_;
    std::uint64_t group_cache_generation_ = 0;
    // Keyed by the company's name with A-Z folded.
    std::map<std::string, MastersEntry, std::less<>> company_masters_;
};

// A copy of the connection in which `company`, trimmed, replaces the selected company when
// it is given and not blank.
[[nodiscard]] TallyConnection tally_connection_for_company(
    const TallyState& state, const std::optional<std::string>& company);
[[nodiscard]] TallyConnection override_connection_company(
    TallyConnection connection, const std::optional<std::string>& company);

// The bodies of the connection settings commands.
[[nodiscard]] TallyStatusResult read_tally_status(const TallyState& state);
// Stores host and port; when either changed, empties the group cache and returns true, so
// the caller can empty what else it holds of the previous TallyPrime.
bool write_tally_config(TallyState& state, std::string host, std::uint16_t port);
[[nodiscard]] std::pair<std::string, std::uint16_t> read_tally_config(const TallyState& state);
void write_tally_company(TallyState& state, const std::optional<std::string>& company);
[[nodiscard]] std::optional<std::string> read_tally_company(const TallyState& state);

// A company name as stored: trimmed of Unicode white space, blank meaning none.
[[nodiscard]] std::optional<std::string> trimmed_company(const std::optional<std::string>& company);

}  // namespace zorvane::tally
