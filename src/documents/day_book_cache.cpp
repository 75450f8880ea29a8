/*
 * Answers repeated voucher questions from two entries under one lock: the slot with the list last
 * stored, and one part cut from it. A reader takes generation(), reads, then calls
 * store_if_current(), which refuses if clear() ran in between. For a narrower period,
 * fresh_entry() hands out the stored list and keep_part() remembers what was cut from it. The part
 * goes whenever the slot is replaced or cleared.
 */
#include "src/documents/day_book_cache.h"

#include "src/util/text.h"

namespace zorvane::documents {

bool day_book_key_matches(const DayBookEntry& entry, std::string_view company,
                          const std::optional<std::string>& from,
                          const std::optional<std::string>& to, platform::Clock::time_point now) {
    return util::ascii_iequals(entry.company, company) && entry.from == from && entry.to == to &&
           now - entry.stored_at <= day_book_lifetime;
}

SharedVouchers DayBookCache::find(std::string_view company, const std::optional<std::string>& from,
                                  const std::optional<std::string>& to) const {
    const auto now = clock_.now();
    std::lock_guard guard(lock_);
    if (slot_ && day_book_key_matches(*slot_, company, from, to, now)) {
        return slot_->vouchers;
    }
    if (part_ && day_book_key_matches(*part_, company, from, to, now)) {
        return part_->vouchers;
    }
    return nullptr;
}

void DayBookCache::keep_part(const DayBookEntry& wide, std::optional<std::string> from,
                             std::optional<std::string> to, SharedVouchers vouchers) {
    // Declared before the guard, so the old part is released after the lock.
    std::optional<DayBookEntry> replaced;
    std::lock_guard guard(lock_);
    // Only a part of the list still in the slot: one replaced or cleared meanwhile is gone.
    if (!slot_ || slot_->vouchers != wide.vouchers) {
        // The lists are compared by address, so an equal list read afresh counts as a different
        // one.
        return;
    }
    replaced.swap(part_);
    // Carries the slot's time stamp, not the present time: a part cut 50 s after the list was
    // stored answers for 10 s more.
    part_ = DayBookEntry{slot_->company, std::move(from), std::move(to), slot_->stored_at,
                         std::move(vouchers)};
}

std::optional<DayBookEntry> DayBookCache::fresh_entry(std::string_view company) const {
    const auto now = clock_.now();
    std::lock_guard guard(lock_);
    // The slot's own days are passed in and match themselves, so only company and age decide.
    if (slot_ && day_book_key_matches(*slot_, company, slot_->from, slot_->to, now)) {
        return slot_;
    }
    return std::nullopt;
}

std::uint64_t DayBookCache::generation() const {
    std::lock_guard guard(lock_);
    return generation_;
}

bool DayBookCache::store_if_current(std::uint64_t generation, std::string company,
                                    std::optional<std::string> from,
                                    std::optional<std::string> to, SharedVouchers vouchers) {
    const auto now = clock_.now();
    // The replaced list is released outside the lock: its last handle may free a large list.
    std::optional<DayBookEntry> replaced;
    std::optional<DayBookEntry> replaced_part;
    std::lock_guard guard(lock_);
    if (generation != generation_) {
        return false;
    }
    replaced.swap(slot_);
    slot_ = DayBookEntry{std::move(company), std::move(from), std::move(to), now,
                         std::move(vouchers)};
    replaced_part.swap(part_);
    return true;
}

void DayBookCache::clear() {
    // The list is released outside the lock: the last handle may free a large list.
    std::optional<DayBookEntry> dropped;
    std::optional<DayBookEntry> dropped_part;
    {
        std::lock_guard guard(lock_);
        dropped.swap(slot_);
        dropped_part.swap(part_);
        // Counted under the lock that empties the slot, so a store either comes first and is
        // dropped here, or comes later and finds its noted generation outdated.
        ++generation_;
    }
}

bool DayBookCache::holds_entry() const {
    std::lock_guard guard(lock_);
    return slot_.has_value();
}

}  // namespace zorvane::documents
