/*
 * Checks a cache that keeps one voucher list, found again by company and by its from and to days
 * as written, for up to 60 seconds. Narrower parts can be attached to the stored entry and share
 * its fate. A reader takes generation() before its read and hands it to store_if_current()
 * afterwards, so that a clear() in between makes the store fail. Lists are passed around as shared
 * pointers, which lets the tests compare addresses to tell one list from another and lets a caller
 * keep a list the cache has dropped.
 */
#include "src/documents/day_book_cache.h"

#include <gtest/gtest.h>

namespace zorvane::documents {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;
using tally_client::TallyVoucher;

// The guid serves as a label: lists made here differ in nothing else, so a test can tell from it
// which list came back.
SharedVouchers list_of(std::string guid) {
    TallyVoucher voucher;
    voucher.guid = std::move(guid);
    return std::make_shared<const std::vector<TallyVoucher>>(std::vector<TallyVoucher>{voucher});
}

TEST(DayBookKey, MatchesOnlyTheSameCompanyAndTheSameWrittenDays) {
    const platform::Clock::time_point stored{std::chrono::hours(10)};
    // The voucher pointer may be null here because the match looks at the key and the age, not at
    // the list.
    const DayBookEntry entry{"ACME Traders", "20240401", std::nullopt, stored, nullptr};
    struct Case {
        std::string company;
        std::optional<std::string> from;
        std::optional<std::string> to;
        bool matches;
    };
    const Case cases[] = {
        {"ACME Traders", "20240401", std::nullopt, true},
        {"acme TRADERS", "20240401", std::nullopt, true},
        {"ACME Traders ", "20240401", std::nullopt, false},   // trailing blank
        {"ÄCME Traders", "20240401", std::nullopt, false},    // only ASCII letters fold
        {"ACME Traders", std::nullopt, std::nullopt, false},  // absent against explicit
        {"ACME Traders", " 20240401", std::nullopt, false},   // same day, other text
        {"ACME Traders", "20240401", "", false},              // an empty text is not absent
        {"ACME Traders", "20240401", "20240630", false},
    };
    for (const Case& c : cases) {
        // Every case is asked at the moment of storing, with an age of zero, so the key alone
        // decides the result.
        EXPECT_EQ(day_book_key_matches(entry, c.company, c.from, c.to, stored), c.matches)
            << c.company << " " << c.from.value_or("(none)") << " " << c.to.value_or("(none)");
    }
    // At most 60 s old: exactly 60 s still answers, a nanosecond more does not.
    EXPECT_TRUE(day_book_key_matches(entry, "ACME Traders", "20240401", std::nullopt,
                                     stored + seconds(60)));
    EXPECT_FALSE(day_book_key_matches(entry, "ACME Traders", "20240401", std::nullopt,
                                      stored + seconds(60) + nanoseconds(1)));
}

TEST(DayBookCache, ServesTheStoredListForAMinuteWithoutCopyingIt) {
    platform::ManualClock clock;
    DayBookCache cache(clock);
    // A miss is a null pointer, whether nothing is stored, the key differs or the entry is too
    // old.
    EXPECT_EQ(cache.find("ACME Traders", std::nullopt, std::nullopt), nullptr);
    const SharedVouchers stored = list_of("april");
    // The generation is read right at the call, with no clear in between, so the store has to be
    // accepted.
    ASSERT_TRUE(cache.store_if_current(cache.generation(), "ACME Traders", std::nullopt,
                                       std::nullopt, stored));
    clock.advance(seconds(60));
    // Asked at an age of exactly 60 seconds and in another letter case. Equal addresses in the
    // next check show that the stored list itself came back.
    const SharedVouchers hit = cache.find("acme traders", std::nullopt, std::nullopt);
    EXPECT_EQ(hit.get(), stored.get());
    clock.advance(nanoseconds(1));
    EXPECT_EQ(cache.find("ACME Traders", std::nullopt, std::nullopt), nullptr);
    // The stale entry stays until it is replaced or cleared.
    EXPECT_TRUE(cache.holds_entry());
}

TEST(DayBookCache, HandsOutTheFreshEntryOfTheCompanyWhateverItsDays) {
    platform::ManualClock clock;
    DayBookCache cache(clock);
    EXPECT_FALSE(cache.fresh_entry("ACME Traders").has_value());
    const SharedVouchers stored = list_of("april");
    ASSERT_TRUE(cache.store_if_current(cache.generation(), "ACME Traders", "20240401",
                                       "20240630", stored));
    // This lookup takes no days: the entry brings its own, so the caller can see which period the
    // list covers.
    const auto entry = cache.fresh_entry("acme traders");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->from, "20240401");
    EXPECT_EQ(entry->to, "20240630");
    EXPECT_EQ(entry->vouchers.get(), stored.get());
    EXPECT_FALSE(cache.fresh_entry("Beta").has_value());

    // A part kept for narrower days answers them while its entry stays and is fresh.
    const SharedVouchers part = list_of("may");
    // The entry passed in says which stored list the part was cut from; the cache compares it with
    // what it holds now before keeping the part.
    cache.keep_part(*entry, "20240501", "20240531", part);
    EXPECT_EQ(cache.find("ACME TRADERS", "20240501", "20240531").get(), part.get());
    // Keeping a part adds a second answer and leaves the whole list reachable under its own days.
    EXPECT_EQ(cache.find("ACME Traders", "20240401", "20240630").get(), stored.get());
    // The clock has not moved since the entry was stored, so this one step takes both the entry
    // and its part past the limit.
    clock.advance(seconds(60) + nanoseconds(1));
    EXPECT_FALSE(cache.fresh_entry("ACME Traders").has_value());
    EXPECT_EQ(cache.find("ACME Traders", "20240501", "20240531"), nullptr);

    // Gone with its entry: replaced, or cleared; and one of an entry no longer there is not kept.
    ASSERT_TRUE(cache.store_if_current(cache.generation(), "ACME Traders", "20240401",
                                       "20240630", stored));
    const auto again = cache.fresh_entry("ACME Traders");
    cache.keep_part(*again, "20240501", "20240531", part);
    // Company and days are the same as before and only the list is new, yet the part must go: it
    // was cut from the old list.
    ASSERT_TRUE(cache.store_if_current(cache.generation(), "ACME Traders", "20240401",
                                       "20240630", list_of("new")));
    EXPECT_EQ(cache.find("ACME Traders", "20240501", "20240531"), nullptr);
    // The variable again still describes the replaced entry, so this call has to leave the cache
    // as it is.
    cache.keep_part(*again, "20240501", "20240531", part);
    EXPECT_EQ(cache.find("ACME Traders", "20240501", "20240531"), nullptr);
    const auto newest = cache.fresh_entry("ACME Traders");
    cache.keep_part(*newest, "20240501", "20240531", part);
    // Shows that the part is really there, so that the miss after clear() is due to the clear.
    ASSERT_NE(cache.find("ACME Traders", "20240501", "20240531"), nullptr);
    cache.clear();
    EXPECT_EQ(cache.find("ACME Traders", "20240501", "20240531"), nullptr);
}

TEST(DayBookCache, AClearDuringAReadKeepsThatReadOutAndHandlesStayValid) {
    platform::ManualClock clock;
    DayBookCache cache(clock);
    ASSERT_TRUE(cache.store_if_current(cache.generation(), "ACME Traders", "20240401",
                                       "20240630", list_of("first")));
    // This handle shares ownership of the list, which is why it can still be read once the cache
    // has let go.
    const SharedVouchers held = cache.find("ACME Traders", "20240401", "20240630");
    ASSERT_NE(held, nullptr);

    // A read notes the generation, a post goes through and clears, the read finishes.
    const auto before_read = cache.generation();
    cache.clear();
    EXPECT_FALSE(cache.holds_entry());
    // The clear changed the generation, so the number noted before it no longer fits: the store
    // returns false and the cache stays empty, as the next check confirms.
    EXPECT_FALSE(cache.store_if_current(before_read, "ACME Traders", "20240401", "20240630",
                                        list_of("stale")));
    EXPECT_FALSE(cache.holds_entry());
    // The caller that held the list before the clear still reads it.
    ASSERT_EQ(held->size(), 1U);
    EXPECT_EQ(held->front().guid, "first");

    // A read begun after the clear stores, replacing whatever was there (any key).
    ASSERT_TRUE(cache.store_if_current(cache.generation(), "Beta", std::nullopt, std::nullopt,
                                       list_of("beta")));
    // The cache has room for one entry, so storing for this company pushes out the one for Beta
    // although their keys differ.
    ASSERT_TRUE(cache.store_if_current(cache.generation(), "ACME Traders", "20240401",
                                       "20240630", list_of("second")));
    EXPECT_EQ(cache.find("Beta", std::nullopt, std::nullopt), nullptr);
    EXPECT_EQ(cache.find("ACME Traders", "20240401", "20240630")->front().guid, "second");
}

}  // namespace
}  // namespace zorvane::documents
