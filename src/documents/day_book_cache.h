// The day book: the last voucher list read for one company and period, kept for a minute so
// that several questions about the same period in a row read TallyPrime once.
//
// One slot behind one lock. The lock is held only to compare, copy out or replace the slot,
// never while TallyPrime is read. The list itself is shared read-only: the slot and every
// caller hold the same `const` vector, and a caller's handle stays valid after the slot is
// replaced or emptied.
//
// Every clear counts one generation. A reader notes the generation before it reads and
// stores only when it is unchanged, so a list read before a write went through (and emptied
// the slot) never lands in the slot after it. Any thread may call any member.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/platform/clock.h"
#include "tally_client/client/tally_voucher.h"

namespace zorvane::documents {

using SharedVouchers = std::shared_ptr<const std::vector<tally_client::TallyVoucher>>;

// An entry answers for this long; one exactly this old still does.
inline constexpr std::chrono::seconds day_book_lifetime{60};

struct DayBookEntry {
    // The company and the two days exactly as the caller asked with.
    std::string company;
    std::optional<std::string> from;
    std::optional<std::string> to;
    platform::Clock::time_point stored_at;
    SharedVouchers vouchers;
};

// Whether the entry may answer a request at `now`: the companies have the same byte length
// and are equal with A-Z folded; each day is absent on both sides or byte for byte the same
// on both (an absent day never matches an explicit one); the entry is at most 60 s old.
[[nodiscard]] bool day_book_key_matches(const DayBookEntry& entry, std::string_view company,
                                        const std::optional<std::string>& from,
                                        const std::optional<std::string>& to,
                                        platform::Clock::time_point now);

class DayBookCache {
  public:
    explicit DayBookCache(platform::Clock& clock = platform::steady_clock()) : clock_(clock) {}
    DayBookCache(const DayBookCache&) = delete;
    DayBookCache& operator=(const DayBookCache&) = delete;

    // Another handle on the stored list when the entry answers the request; null otherwise
    // (a stale or other entry stays where it is).
    [[nodiscard]] SharedVouchers find(std::string_view company,
                                      const std::optional<std::string>& from,
                                      const std::optional<std::string>& to) const;

    // A copy of the entry (sharing its list) when it is for the company and still answers,
    // whatever its days; nothing otherwise. A caller that finds its period inside the
    // entry's takes its vouchers from the entry's list.
    [[nodiscard]] std::optional<DayBookEntry> fresh_entry(std::string_view company) const;

    // Keeps `vouchers`, the part of the entry `wide` (as `fresh_entry` gave it) for the days
    // asked, so that the same question again is answered without taking that part afresh; it
    // answers while the entry it came from is in the slot and fresh. One such part is kept.
    void keep_part(const DayBookEntry& wide, std::optional<std::string> from,
                   std::optional<std::string> to, SharedVouchers vouchers);

    // How many clears there have been. Note it before reading TallyPrime.
    [[nodiscard]] std::uint64_t generation() const;

    // Replaces whatever the slot holds with the list, stamped now, when no clear happened
    // since `generation` was noted; returns whether it stored.
    bool store_if_current(std::uint64_t generation, std::string company,
                          std::optional<std::string> from, std::optional<std::string> to,
                          SharedVouchers vouchers);

    // Empties the slot and counts one more generation.
    void clear();

    // Whether the slot holds an entry, fresh or not.
    [[nodiscard]] bool holds_entry() const;

  private:
    platform::Clock& clock_;
    mutable std::mutex lock_;
    std::optional<DayBookEntry> slot_;
    // A part of the slot's list for other days, stamped as the slot's entry.
    std::optional<DayBookEntry> part_;
    std::uint64_t generation_ = 0;
};

}  // namespace zorvane::documents
