/*
 * Checks the in-memory Tally state: the selected connection and company, the status flags, and the
 * two caches of groups and company masters. Changes go in through the write functions or the
 * state's own methods, and the tests read them back to see what each change resets and what it
 * leaves alone. Cache age is driven by a ManualClock handed to the state, so expiry is tested to
 * the nanosecond without waiting. Masters are stored against a generation number that must be
 * taken before the data is read.
 */
#include "src/tally/tally_state.h"

#include <memory>

#include <gtest/gtest.h>

namespace zorvane::tally {
namespace {

using namespace std::chrono_literals;

std::vector<GroupDto> some_groups() {
    return {GroupDto{"Sundry Creditors", "Current Liabilities", false, "liability", 3}};
}

TEST(TallyState, StartsAtLocalhost9000WithNothingChecked) {
    TallyState state;
    EXPECT_EQ(read_tally_config(state), (std::pair<std::string, std::uint16_t>{"localhost", 9000}));
    EXPECT_EQ(read_tally_company(state), std::nullopt);
    EXPECT_EQ(read_tally_status(state), (TallyStatusResult{false, std::nullopt, false}));
}

// The last field records that a check has taken place, so it stays true after a failed check,
// while the first field follows the latest result. The company is carried along unchanged.
TEST(TallyState, StatusCheckSetsRunningAndCheckedForGood) {
    TallyState state;
    write_tally_company(state, "Acme");
    state.record_status_check(true);
    EXPECT_EQ(read_tally_status(state), (TallyStatusResult{true, "Acme", true}));
    state.record_status_check(false);
    EXPECT_EQ(read_tally_status(state), (TallyStatusResult{false, "Acme", true}));
}

// Host and port come from the stored config in each case. The first case passes a company and the
// next passes none, yet the next gets "Stored Co" again, so the argument applies to the returned
// connection and is not written back to the state.
TEST(ConnectionForCompany, TrimmedArgumentReplacesTheSelectedCompanyOnlyWhenNotBlank) {
    TallyState state;
    write_tally_config(state, "tally-pc", 9100);
    write_tally_company(state, "Stored Co");
    struct Case {
        std::optional<std::string> argument;
        std::optional<std::string> company;
    };
    const Case cases[] = {
        {"  Acme Traders \u3000", "Acme Traders"},
        {std::nullopt, "Stored Co"},
        {"", "Stored Co"},
        {" \t ", "Stored Co"},
    };
    for (const auto& [argument, company] : cases) {
        const auto connection = tally_connection_for_company(state, argument);
        EXPECT_EQ(connection, (TallyConnection{"tally-pc", 9100, company}))
            << argument.value_or("<none>");
    }
    // With nothing selected there is no fallback left, so a blank argument gives no company and
    // not an empty name.
    write_tally_company(state, std::nullopt);
    EXPECT_EQ(tally_connection_for_company(state, " ").company, std::nullopt);
}

TEST(WriteTallyCompany, TrimsAndTreatsBlankAsNone) {
    TallyState state;
    write_tally_config(state, "h", 1);
    write_tally_company(state, "  Sharma Traders  ");
    EXPECT_EQ(read_tally_company(state), "Sharma Traders");
    // A blank string and an absent value both clear the selection; neither is stored as an empty
    // company.
    for (const auto& blank : {std::optional<std::string>("   "), std::optional<std::string>()}) {
        write_tally_company(state, blank);
        EXPECT_EQ(read_tally_company(state), std::nullopt);
    }
    EXPECT_EQ(read_tally_config(state), (std::pair<std::string, std::uint16_t>{"h", 1}));
}

TEST(GroupCache, MatchesCompanyByAsciiCaseOnlyAndExpiresAfter300Seconds) {
    platform::ManualClock clock;
    TallyState state(clock);
    state.store_group_cache("ACME TRADERS", some_groups());
    EXPECT_TRUE(state.cached_groups("acme traders").has_value());
    // The lookup doesn't trim, so a trailing space is enough to miss.
    EXPECT_FALSE(state.cached_groups("acme traders ").has_value());
    state.store_group_cache("\u00C9COLE", some_groups());
    EXPECT_FALSE(state.cached_groups("\u00E9cole").has_value());  // only A-Z are folded
    EXPECT_TRUE(state.cached_groups("\u00C9cole").has_value());

    // The limit is inclusive: at exactly 300 seconds the entry still counts, and one nanosecond
    // later it is gone.
    clock.advance(300s);
    EXPECT_EQ(state.cached_groups("\u00C9COLE"), some_groups());
    clock.advance(1ns);
    EXPECT_FALSE(state.cached_groups("\u00C9COLE").has_value());
    // An empty group list is a valid cached answer. It comes back as a present value, which
    // callers can tell from a miss, and storing it starts a new 300 seconds.
    state.store_group_cache("\u00C9COLE", {});
    EXPECT_TRUE(state.cached_groups("\u00C9COLE").has_value());
}

TEST(CompanyMastersCache, OneEntryPerCompanyForgottenWithTheGroupsAndAfter300Seconds) {
    platform::ManualClock clock;
    TallyState state(clock);
    // The masters are shared pointers, so the comparisons below check that the very same object
    // comes back, not an equal copy.
    const auto acme = std::make_shared<const tally_client::CompanyMasters>(
        tally_client::make_company_masters({{"Expense", "Purchase", std::nullopt}}, {}));
    // Masters with no content are still a hit; a miss is a null pointer.
    const auto beta = std::make_shared<const tally_client::CompanyMasters>();
    EXPECT_TRUE(state.store_company_masters_if_current(state.group_cache_generation(),
                                                       "ACME Traders", acme));
    EXPECT_TRUE(state.store_company_masters_if_current(state.group_cache_generation(),
                                                       "Beta Industries", beta));
    EXPECT_EQ(state.cached_company_masters("acme traders"), acme);
    EXPECT_EQ(state.cached_company_masters("BETA INDUSTRIES"), beta);
    EXPECT_EQ(state.cached_company_masters("Other Co"), nullptr);

    clock.advance(300s);
    EXPECT_EQ(state.cached_company_masters("ACME Traders"), acme);
    clock.advance(1ns);
    EXPECT_EQ(state.cached_company_masters("ACME Traders"), nullptr);

    // A write empties every company's masters with the groups; masters read before it are
    // not kept.
    const std::uint64_t before = state.group_cache_generation();
    // The generation is still current here, so the store is accepted. Invalidation then moves it
    // on, and the same store with the old number is refused, which keeps out masters read before a
    // write.
    EXPECT_TRUE(state.store_company_masters_if_current(before, "ACME Traders", acme));
    state.invalidate_group_cache();
    EXPECT_EQ(state.cached_company_masters("ACME Traders"), nullptr);
    EXPECT_EQ(state.cached_company_masters("Beta Industries"), nullptr);
    EXPECT_FALSE(state.store_company_masters_if_current(before, "ACME Traders", acme));
    EXPECT_EQ(state.cached_company_masters("ACME Traders"), nullptr);
}

TEST(WriteTallyConfig, EmptiesTheGroupCacheOnlyWhenHostOrPortChanges) {
    struct Case {
        std::string host;
        std::uint16_t port;
        bool cache_kept;
    };
    // The host is compared exactly, so "LocalHost" counts as a change. Port 0 is accepted here,
    // although the settings reader refuses it.
    const Case cases[] = {
        {"localhost", 9000, true},
        {"localhost", 9001, false},
        {"LocalHost", 9000, false},
        {"localhost", 0, false},
    };
    for (const auto& [host, port, cache_kept] : cases) {
        // Each case needs its own state, because a cache emptied by one case would make the next
        // one look like a change.
        TallyState state;
        write_tally_company(state, "Acme");
        state.record_status_check(true);
        state.store_group_cache("Acme", some_groups());
        write_tally_config(state, host, port);
        EXPECT_EQ(state.cached_groups("Acme").has_value(), cache_kept) << host << ":" << port;
        // Company and flags survive even when the cache is emptied.
        EXPECT_EQ(read_tally_status(state), (TallyStatusResult{true, "Acme", true}));
        EXPECT_EQ(read_tally_config(state), (std::pair<std::string, std::uint16_t>{host, port}));
    }
}

TEST(WriteTallyCompany, LeavesTheCacheAndFlagsAlone) {
    TallyState state;
    state.store_group_cache("Acme", some_groups());
    state.record_status_check(true);
    // Groups are cached under a company name, so selecting another company makes no entry wrong
    // and nothing has to be dropped.
    write_tally_company(state, "Other");
    EXPECT_TRUE(state.cached_groups("Acme").has_value());
    EXPECT_TRUE(state.running());
}

}  // namespace
}  // namespace zorvane::tally
