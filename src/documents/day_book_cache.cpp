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
    return nullptr;
}

std::optional<DayBookEntry> DayBookCache::fresh_entry(std::string_view company) const {
    const auto now = clock_.now();
    std::lock_guard guard(lock_);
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
    std::lock_guard guard(lock_);
    if (generation != generation_) {
        return false;
    }
    replaced.swap(slot_);
    slot_ = DayBookEntry{std::move(company), std::move(from), std::move(to), now,
                         std::move(vouchers)};
    return true;
}

void DayBookCache::clear() {
    // The list is released outside the lock: the last handle may free a large list.
    std::optional<DayBookEntry> dropped;
    {
        std::lock_guard guard(lock_);
        dropped.swap(slot_);
        ++generation_;
    }
}

bool DayBookCache::holds_entry() const {
    std::lock_guard guard(lock_);
    return slot_.has_value();
}

}  // namespace zorvane::documents
