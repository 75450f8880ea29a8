/*
 * Pins how amount texts turn into numbers with an optional foreign-currency detail, and how the
 * currency texts in such details later get readable names. The parsing and name lookup tests run
 * tables of input and expected result, with small builders making the details and currency
 * records. The last test covers the step that joins them: it fills one voucher bit by bit, asks
 * after each stage whether names are needed, then resolves the vouchers in place and reads the
 * names back.
 */
#include "tally_client/client/amount_text.h"

#include <string>

#include <gtest/gtest.h>

#include "tally_client/client/voucher_currencies.h"

namespace zorvane::tally_client {
namespace {

// Leaves both resolved names unset. The voucher test relies on this when it expects a detail that
// was not visited to have no names.
TallyForexDetail forex(std::string foreign, std::string base, double foreign_amount, double rate) {
    TallyForexDetail detail;
    detail.foreign_currency = std::move(foreign);
    detail.base_currency = std::move(base);
    detail.foreign_amount = foreign_amount;
    detail.exchange_rate = rate;
    return detail;
}

TEST(ParseAmountText, ReadsPlainForeignAndFallbackForms) {
    struct Case {
        std::string text;
        std::optional<TallyAmount> expected;
    };
    const Case cases[] = {
        {"-1500.00", TallyAmount{-1500.0, std::nullopt}},
        {"  2500  ", TallyAmount{2500.0, std::nullopt}},
        {"12345678.91", TallyAmount{12345678.91, std::nullopt}},
        {"", std::nullopt},
        {"   ", std::nullopt},
        // The digits of a text in no known form.
        {"1,50,000.00 Dr", TallyAmount{150000.0, std::nullopt}},
        {"12,345,678.91", TallyAmount{12345678.91, std::nullopt}},
        {"(-)1,234.50", TallyAmount{-1234.5, std::nullopt}},
        {"12-5", TallyAmount{-125.0, std::nullopt}},
        {"$100 @ \u20B982.50/$", TallyAmount{10082.5, std::nullopt}},
        {"=500", std::nullopt},
        {"1.2.3", std::nullopt},
        {"abc", std::nullopt},
        // Non-finite and overflowing numbers are never amounts.
        {"inf", std::nullopt},
        {"-nan", std::nullopt},
        {"1e999", std::nullopt},
        {"9" + std::string(400, '9'), std::nullopt},
        // Foreign-currency form.
        {"-$ 100.00 @ \u20B9 82.50/$ = -\u20B9 8250.00",
         TallyAmount{-8250.0, forex("$", "\u20B9", -100.0, 82.5)}},
        {"$ 100.00 @ \u20B9 82.50/USD = 8250.00",
         TallyAmount{8250.0, forex("USD", "\u20B9", 100.0, 82.5)}},
        {"100.00 EUR @ \u20B9 90/EUR = \u20B9 9000",
         TallyAmount{9000.0, forex("EUR", "\u20B9", 100.0, 90.0)}},
        // A breakdown the patterns do not recognise keeps the base amount, without detail.
        {"100.00 @ 82.50/$ = 8250.00", TallyAmount{8250.0, std::nullopt}},
        {"$ 1,000.00 @ \u20B9 82.50/$ = \u20B9 82,500.00", TallyAmount{82500.0, std::nullopt}},
        {"$ \u0967\u0966\u0966.\u0966\u0966 @ \u20B9 82.50/$ = \u20B9 8250.00",
         TallyAmount{8250.0, std::nullopt}},
        {"$ 100 @ \u20B9 82.5.0/$ = -\u20B9 8250", TallyAmount{-8250.0, std::nullopt}},
        {"$ 100 @ \u20B9 82.50/$ = ", std::nullopt},
    };
    // The input is printed on a mismatch, because the loop alone would not tell which row failed.
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parse_amount_text(text), expected) << text;
    }
}

TEST(ParseAmountText, StopsEarlyOnAHostileText) {
    // White space may go to either of the patterns' space runs or to a currency group, so a
    // long run of it before a text that cannot match would be tried in quadratically many
    // ways; the match limit ends that, and the side is simply not recognised.
    const std::string spaces(100000, ' ');
    // The closing "$-" is what keeps this side from matching, so the pattern has to give up after
    // trying the spaces.
    const std::string foreign_side = "$ 1" + spaces + "$-";
    EXPECT_EQ(parse_currency_amount(foreign_side), std::nullopt);
    // The whole amount still gives its base side.
    EXPECT_EQ(parse_amount_text(foreign_side + " @ \u20B9 82.50/$ = \u20B9 5"),
              (TallyAmount{5.0, std::nullopt}));
    // Here the runs of spaces surround the signs themselves and the base side ends in a lone minus
    // without a digit, so there is no amount to fall back on.
    EXPECT_EQ(parse_amount_text("@" + spaces + "=" + spaces + "\u20B9" + spaces + "-"),
              std::nullopt);
}

TEST(ParseCurrencyAmount, SplitsSignNumberAndCurrency) {
    using Result = std::optional<std::pair<double, std::optional<std::string>>>;
    struct Case {
        std::string side;
        Result expected;
    };
    const Case cases[] = {
        {"-\u20B9 8250.00", Result{{-8250.0, "\u20B9"}}},
        {"100 USD", Result{{100.0, "USD"}}},
        {"42", Result{{42.0, std::nullopt}}},
        {"$ 1,000", std::nullopt},
        {"$ -5", std::nullopt},
        {"1 2", std::nullopt},
        {"$ 1.2.3", std::nullopt},
    };
    for (const auto& [side, expected] : cases) {
        EXPECT_EQ(parse_currency_amount(side), expected) << side;
    }
    // Only ASCII digits count, so the Devanagari one at the end is dropped along with the commas
    // and letters.
    EXPECT_EQ(keep_number_chars("\u20B9 1,50,000.00 Dr \u0967"), "150000.00");
    // An empty text counts as absent here, unlike in the choice of a currency's name, where an
    // empty mailing name is picked and hides the next candidate.
    EXPECT_EQ(first_non_empty_text(std::string{}, std::string{"b"}), "b");
    EXPECT_EQ(first_non_empty_text(std::nullopt, std::string{}), std::nullopt);
}

// The optional fields keep absent and empty apart: nullopt lets the lookup move on to the next
// name, while "" stops it.
TallyCurrency currency(std::string name, std::optional<std::string> original,
                       std::optional<std::string> mailing, std::optional<std::string> expanded) {
    TallyCurrency record;
    record.name = std::move(name);
    record.original_name = std::move(original);
    record.mailing_name = std::move(mailing);
    record.expanded_symbol = std::move(expanded);
    return record;
}

TEST(ResolveCurrencyName, PicksTheFirstMatchAndItsBestName) {
    // The order matters. The first record matches both "$" and, through its original name, "usd",
    // so it hides the second and the last record. EUR has no mailing name and falls through to its
    // expanded symbol.
    const std::vector<TallyCurrency> list{
        currency("$", "USD", "US Dollar", std::nullopt),
        currency("USD", std::nullopt, std::nullopt, std::nullopt),
        currency("EUR", std::nullopt, std::nullopt, "Euro"),
        currency("GBP", std::nullopt, "", "Pound"),
        currency("$", std::nullopt, "Second Dollar", std::nullopt),
    };
    struct Case {
        std::string text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"$", "US Dollar"},
        {"usd", "US Dollar"},  // ORIGINALNAME of the first currency
        {"eur", "Euro"},
        {"GBP", std::nullopt},  // an empty mailing name is chosen, then dropped
        {"JPY", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(resolve_currency_name(text, list), expected) << text;
    }
    // The record matches by its own name but has neither a mailing name nor an expanded symbol to
    // offer.
    const std::vector<TallyCurrency> plain{
        currency("USD", std::nullopt, std::nullopt, std::nullopt)};
    EXPECT_EQ(resolve_currency_name("usd", plain), std::nullopt);  // adds nothing to the text
}

TEST(ResolveVoucherCurrencies, NamesEveryVisitedDetailButBills) {
    std::vector<TallyVoucher> vouchers(1);
    // This reference stays valid because the vector is not resized below; edits through it and
    // through vouchers[0] reach the same voucher.
    TallyVoucher& voucher = vouchers[0];
    EXPECT_FALSE(needs_currency_resolution(vouchers));
    TallyLedgerEntry entry;
    entry.bill_allocations.push_back(
        TallyBillAllocation{"B1", std::nullopt, 1.0, forex("$", "\u20B9", 1, 80)});
    // The entry is copied in, so later changes have to go through voucher.ledger_entries[0].
    voucher.ledger_entries.push_back(entry);
    EXPECT_FALSE(needs_currency_resolution(vouchers));  // bill allocations do not count

    voucher.amount_detail = forex("$", "\u20B9", -1, 80);
    voucher.ledger_entries[0].amount_detail = forex("USD", "\u20B9", 1, 80);
    TallyInventoryEntry item;
    // The base currency is INR here rather than the rupee sign, so its name has to be found
    // through the original name in the list.
    item.amount_detail = forex("$", "INR", 1, 80);
    item.accounting_allocations.push_back(
        TallyAccountingAllocation{"Sales", 1.0, forex("$", "\u20B9", 1, 80)});
    // JPY is left out of the list below on purpose: its foreign name must end up absent while its
    // base currency still resolves.
    item.batch_allocations.push_back(TallyBatchAllocation{
        "Main", "B", 1.0, forex("JPY", "\u20B9", 1, 0.5), std::nullopt, std::nullopt});
    voucher.inventory_entries.push_back(item);
    EXPECT_TRUE(needs_currency_resolution(vouchers));

    const std::vector<TallyCurrency> list{
        currency("$", "USD", "US Dollar", std::nullopt),
        currency("\u20B9", "INR", "Indian Rupee", std::nullopt),
    };
    // A name from an earlier resolution is replaced, absent included.
    vouchers[0].inventory_entries[0].batch_allocations[0].amount_detail->foreign_currency_name =
        "stale";
    // Changes the details in place, so the expectations below read the same voucher again.
    resolve_voucher_currencies(vouchers, list);

    // Dereferences the detail without a check, so it may only be given details that were set
    // above.
    const auto names = [](const std::optional<TallyForexDetail>& detail) {
        return std::pair{detail->foreign_currency_name, detail->base_currency_name};
    };
    using Names = std::pair<std::optional<std::string>, std::optional<std::string>>;
    EXPECT_EQ(names(voucher.amount_detail), (Names{"US Dollar", "Indian Rupee"}));
    EXPECT_EQ(names(voucher.ledger_entries[0].amount_detail), (Names{"US Dollar", "Indian Rupee"}));
    EXPECT_EQ(names(voucher.inventory_entries[0].amount_detail),
              (Names{"US Dollar", "Indian Rupee"}));
    EXPECT_EQ(names(voucher.inventory_entries[0].accounting_allocations[0].amount_detail),
              (Names{"US Dollar", "Indian Rupee"}));
    // The "stale" name set before the call is gone, since an unknown currency clears the old name
    // instead of keeping it.
    EXPECT_EQ(names(voucher.inventory_entries[0].batch_allocations[0].amount_detail),
              (Names{std::nullopt, "Indian Rupee"}));
    // The "$" of this bill is in the list and would have become "US Dollar"; two absent names
    // prove that the bill was skipped.
    EXPECT_EQ(names(voucher.ledger_entries[0].bill_allocations[0].amount_detail),
              (Names{std::nullopt, std::nullopt}));
    EXPECT_EQ(voucher.amount_detail->foreign_currency, "$");  // the texts stay
}

}  // namespace
}  // namespace zorvane::tally_client
