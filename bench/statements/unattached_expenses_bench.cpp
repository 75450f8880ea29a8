// The unattached expense vouchers of a large period: 50,000 vouchers, 300 expense ledgers
// and 5,000 document links, the groups and ledgers given by the page and the day book
// already cached, so what is timed is our own work (rows, sort, the links read, the split
// and the JSON reply).
//
// Target: under 0.5 s per call (about 10 µs per voucher).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_database.h"
#include "records/reply_encoders.h"
#include "src/documents/sqlite_connection.h"
#include "src/statements/unattached_expenses.h"
#include "tests/support/ledger_entries.h"

namespace {

using namespace zorvane;
using tally_client::TallyVoucher;

// Must be at least ten times link_count: fill_links steps ten vouchers per link, and a larger
// link_count would produce targets such as voucher-0 that no voucher carries.
constexpr int voucher_count = 50'000;
constexpr int expense_ledger_count = 300;
constexpr int link_count = 5'000;
// The INSERT texts in fill_links spell this name out as a literal, so change it there too.
const std::string company = "ACME Traders";

// Three in four vouchers book an expense (the ledger's name in varying letter case); the
// rest are receipts.
std::shared_ptr<const std::vector<TallyVoucher>> large_period() {
    auto vouchers = std::make_shared<std::vector<TallyVoucher>>(voucher_count);
    for (int i = 0; i < voucher_count; ++i) {
        TallyVoucher& voucher = (*vouchers)[static_cast<std::size_t>(i)];
        // GUID numbers run down while positions run up: position 0 is voucher-50000 and the last
        // is voucher-1. fill_links relies on this mapping.
        voucher.guid = "voucher-" + std::to_string(voucher_count - i);
        char date[16];
        // Months run 4 to 12 and days 1 to 28, so each date is valid and inside the period
        // 20240401 to 20241231. Neighbours fall in different months: i = 30 gives 20240703 and i =
        // 31 gives 20240804, so the rows do not arrive in date order.
        std::snprintf(date, sizeof date, "2024%02d%02d", 4 + i % 9, 1 + i % 28);
        voucher.date = date;
        voucher.voucher_number = std::to_string(i + 1);
        voucher.narration = "Expense voucher " + std::to_string(i);
        // Amounts run from 100.25 to 999.25. An expense voucher balances around this figure: for
        // 100.25 the bank is credited 118.295, against 18.045 of tax and 100.25 of expense.
        const double amount = 100.0 + static_cast<double>(i % 900) + 0.25;
        // Takes 12,500 of the 50,000 vouchers, leaving 37,500 that book an expense.
        if (i % 4 == 3) {
            voucher.voucher_type_name = "Receipt";
            voucher.ledger_entries = {testing::ledger_entry("Cash", -amount), testing::ledger_entry("Sales", amount)};
            continue;
        }
        voucher.voucher_type_name = i % 2 == 0 ? "Payment" : "Journal";
        std::string ledger = "Expense Ledger " + std::to_string(i % expense_ledger_count);
        // Because 300 is a multiple of 5, the case goes with the ledger, not the voucher: numbers
        // 0, 5, 10 and so on are written in capitals each time, while the ledger list in Fixture
        // has them in mixed case.
        if (i % 5 == 0) {
            ledger = "EXPENSE LEDGER " + std::to_string(i % expense_ledger_count);
        }
        // Debits negative, credits positive, as TallyPrime writes them.
        voucher.ledger_entries = {testing::ledger_entry("HDFC Bank", amount * 1.18),
                                  testing::ledger_entry("Input IGST", -amount * 0.18),
                                  testing::ledger_entry(std::move(ledger), -amount)};
    }
    return vouchers;
}

// Everything the timed call reads, prepared once. The members are constructed before the
// constructor body runs, so fill_links can already use the database.
struct Fixture {
    Fixture() {
        tally.record_status_check(true);
        // The generation is read just before the store that takes it. Company and dates here must
        // match those put in the query below, or the cached period would not be the one asked for.
        const auto generation = database.state().day_book.generation();
        database.state().day_book.store_if_current(generation, company, std::string("20240401"),
                                                   std::string("20241231"), large_period());
        query.company = company;
        query.from = "20240401";
        query.to = "20241231";
        query.master_groups = std::vector<records::GroupDto>{
            records::GroupDto{"Indirect Expenses", std::nullopt, true, std::string("expense"), expense_ledger_count}};
        std::vector<records::LedgerDto> ledgers;
        for (int i = 0; i < expense_ledger_count; ++i) {
            // The second value repeats the name of the one group above; it is what ties these
            // ledgers to the expense group.
            ledgers.push_back({"Expense Ledger " + std::to_string(i), std::string("Indirect Expenses")});
        }
        // Belongs to another group, so the bank line of a voucher is not an expense line.
        ledgers.push_back({"HDFC Bank", std::string("Bank Accounts")});
        query.master_ledgers = std::move(ledgers);
        fill_links();
    }

    // One document; links by GUID to every tenth voucher up to 5,000.
    void fill_links() {
        using bench::BenchDatabase;
        auto connection = database.pool().acquire().value();
        BenchDatabase::check(connection->execute(
            "INSERT INTO documents (id, company, sha256, filename, media_type, byte_size, status, "
            "source, created_at, updated_at) VALUES ('doc-1', 'ACME Traders', "
            "'0000000000000000000000000000000000000000000000000000000000000000', 'bill.pdf', "
            "'application/pdf', 1, 'ready', 'upload', '2024-01-01T00:00:00Z', "
            "'2024-01-01T00:00:00Z')"));
        // One transaction around all the inserts: without it SQLite would commit each of the 5,000
        // rows separately, making set-up far slower.
        auto transaction =
            documents::Transaction::begin(*connection, documents::TransactionMode::Immediate).value();
        auto insert = connection
                          ->prepare("INSERT INTO document_links (id, document_id, company, target_type, "
                                    "target_id, link_method, created_at) VALUES (?, 'doc-1', "
                                    "'ACME Traders', 'voucher', ?, 'manual', '2024-01-01T00:00:00Z')")
                          .value();
        for (int i = 0; i < link_count; ++i) {
            const auto id = "link-" + std::to_string(i);
            // i = 1 gives voucher-49990, the voucher at position 10. Linked positions are
            // multiples of ten, hence even, and receipts sit at odd ones, so each link lands on an
            // expense voucher and 32,500 of those stay without one.
            const auto target = "voucher-" + std::to_string(voucher_count - i * 10);
            (void)insert.bind_all({id, target});
            BenchDatabase::check(insert.run());
        }
        BenchDatabase::check(transaction.commit());
    }

    bench::BenchDatabase database;
    tally::TallyState tally;
    statements::UnattachedExpensesQuery query;
};

void UnattachedExpensesOf50000Vouchers(benchmark::State& state) {
    // Static, so the costly set-up runs once, before the timed loop, and is reused if the
    // benchmark is repeated.
    static Fixture fixture;
    std::size_t bytes = 0;
    std::uint32_t in_range = 0;
    for (auto _ : state) {
        auto result = statements::find_unattached_expenses(fixture.tally, fixture.database.state(),
                                                           fixture.query);
        if (!result) {
            state.SkipWithError(result.error().c_str());
            return;
        }
        // Encoding is inside the loop on purpose, as the JSON reply is part of the time measured.
        const auto reply = records::encode_reply(*result);
        bytes = reply.size();
        in_range = result->total_in_range;
        benchmark::DoNotOptimize(reply.data());
    }
    // Set after the loop, so these are the last iteration's figures and add nothing to the timing.
    state.counters["rows_in_range"] = in_range;
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(UnattachedExpensesOf50000Vouchers)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
