/*
 * Keeps the connection, the last check result and the master caches, and uses a generation counter
 * to keep outdated reads out of those caches. A reader notes the generation, fetches with no lock
 * held, then stores through an `_if_current` method, which refuses if an invalidation came in
 * between. The free functions carry out the settings commands on top of these members.
 */
#include "src/tally/tally_state.h"

#include <utility>

#include "src/util/text.h"

namespace zorvane::tally {

TallyConnection TallyState::connection() const {
    std::lock_guard guard(connection_lock_);
    return connection_;
}

bool TallyState::running() const {
    std::lock_guard guard(running_lock_);
    return running_;
}

bool TallyState::checked() const {
    std::lock_guard guard(checked_lock_);
    return checked_;
}

TallyState::PreviousStatus TallyState::record_status_check(bool reachable) {
    PreviousStatus previous;
    {
        std::lock_guard guard(running_lock_);
        // Exchanging under the lock makes reading the old value and storing the new one a single
        // step: when two checks both find a running gateway gone, just one of them gets true back.
        previous.running = std::exchange(running_, reachable);
    }
    // The first guard's block has ended here, so another thread may briefly see the new `running`
    // with `checked` still false.
    std::lock_guard guard(checked_lock_);
    previous.checked = std::exchange(checked_, true);
    return previous;
}

std::optional<std::vector<GroupDto>> TallyState::cached_groups(std::string_view company) const {
    const auto now = clock_.now();
    std::lock_guard guard(group_cache_lock_);
    if (!group_cache_ || !util::ascii_iequals(group_cache_->company, company) ||
        now - group_cache_->stored_at > group_cache_lifetime) {
        return std::nullopt;
    }
    return group_cache_->groups;
}

void TallyState::store_group_cache(std::string company, std::vector<GroupDto> groups) {
    GroupCache entry{std::move(company), std::move(groups), clock_.now()};
    std::lock_guard guard(group_cache_lock_);
    // There is one slot for groups, so storing a second company's groups drops the first's.
    group_cache_ = std::move(entry);
}

void TallyState::invalidate_group_cache() {
    std::lock_guard guard(group_cache_lock_);
    group_cache_.reset();
    company_masters_.clear();
    // The count rises under the same lock as the emptying: a store that comes earlier is wiped,
    // and one that comes later finds another generation.
    ++group_cache_generation_;
}

SharedCompanyMasters TallyState::cached_company_masters(std::string_view company) const {
    const auto now = clock_.now();
    // The key is folded as it is when storing, so "ACME Ltd" finds what was stored for "Acme Ltd".
    const std::string key = util::ascii_lower(company);
    std::lock_guard guard(group_cache_lock_);
    const auto found = company_masters_.find(key);
    if (found == company_masters_.end() || now - found->second.stored_at > group_cache_lifetime) {
        return nullptr;
    }
    // The shared pointer keeps the masters alive for the caller even if an invalidation clears the
    // map right after.
    return found->second.masters;
}

bool TallyState::store_company_masters_if_current(std::uint64_t generation,
                                                  std::string_view company,
                                                  SharedCompanyMasters masters) {
    MastersEntry entry{std::move(masters), clock_.now()};
    std::string key = util::ascii_lower(company);
    std::lock_guard guard(group_cache_lock_);
    // With generation 4 noted before the read and a change of host raising it to 5, the late
    // masters are dropped here.
    if (group_cache_generation_ != generation) {
        return false;
    }
    company_masters_.insert_or_assign(std::move(key), std::move(entry));
    return true;
}

std::uint64_t TallyState::group_cache_generation() const {
    std::lock_guard guard(group_cache_lock_);
    return group_cache_generation_;
}

bool TallyState::store_group_cache_if_current(std::uint64_t generation, std::string company,
                                              std::vector<GroupDto> groups) {
    GroupCache entry{std::move(company), std::move(groups), clock_.now()};
    std::lock_guard guard(group_cache_lock_);
    if (group_cache_generation_ != generation) {
        return false;
    }
    group_cache_ = std::move(entry);
    return true;
}

std::optional<std::string> trimmed_company(const std::optional<std::string>& company) {
    return util::trimmed_text_or_none(company);
}

TallyConnection override_connection_company(TallyConnection connection,
                                            const std::optional<std::string>& company) {
    // A blank override such as "  " trims to nothing and leaves the selected company in place.
    if (auto given = trimmed_company(company)) {
        connection.company = std::move(given);
    }
    return connection;
}

TallyConnection tally_connection_for_company(const TallyState& state,
                                             const std::optional<std::string>& company) {
    return override_connection_company(state.connection(), company);
}

TallyStatusResult read_tally_status(const TallyState& state) {
    TallyStatusResult status;
    // The locks are taken one after another, so the fields can come from slightly different
    // moments.
    status.running = state.running();
    status.company = state.connection().company;
    status.checked = state.checked();
    return status;
}

bool write_tally_config(TallyState& state, std::string host, std::uint16_t port) {
    bool changed = false;
    state.update_connection([&](TallyConnection& connection) {
        // The comparison must come before the move, which leaves `host` without a known value. It
        // is exact, so "localhost" to "LOCALHOST" counts as a change.
        changed = connection.host != host || connection.port != port;
        connection.host = std::move(host);
        connection.port = port;
    });
    if (changed) {
        // This must follow the update. If the caches were emptied first, a reader could note the
        // new generation, still copy the old connection, and store the old gateway's masters as
        // current.
        state.invalidate_group_cache();
    }
    return changed;
}

std::pair<std::string, std::uint16_t> read_tally_config(const TallyState& state) {
    auto connection = state.connection();
    return {std::move(connection.host), connection.port};
}

void write_tally_company(TallyState& state, const std::optional<std::string>& company) {
    auto stored = trimmed_company(company);
    // The caches stay, since their entries are looked up by company name.
    state.update_connection(
        [&](TallyConnection& connection) { connection.company = std::move(stored); });
}

std::optional<std::string> read_tally_company(const TallyState& state) {
    return state.connection().company;
}

}  // namespace zorvane::tally
