// `tally_ledger_settings` end to end against the TallyPrime double serving a company of
// 20,000 ledgers and 500 groups: the ledger and group lists, the lookup by name and the
// ledger's Object export, on a manual clock (the queue's spacing costs nothing). The double's
// own work (building its answers) is timed inside its responder; "our_share" is the rest of
// the wall time as a share of it: request writing, the gateway, the transfer, decoding and
// reading the answers. Target: under 20 %.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "src/masters/ledger_settings.h"
#include "src/util/clock_time.h"
#include "tests/fakes/fake_company.h"
#include "tests/fakes/fake_company_model.h"
#include "tests/fakes/fake_tally.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace zorvane;

fakes::FakeCompany large_company() {
    fakes::FakeCompany company = fakes::generate_fake_company("Large Company", 20000);
    while (company.groups.size() < 500) {
        const std::string parent = company.groups[company.groups.size() / 3].name;
        company.groups.push_back(fakes::FakeMaster{"Group " + std::to_string(company.groups.size()),
                                                   parent, ++company.last_master_id,
                                                   ++company.last_alter_id});
    }
    company.ledgers[12345].gst_xml =
        "<GSTAPPLICABLE>&#4; Applicable</GSTAPPLICABLE><GSTTYPEOFSUPPLY>Goods</GSTTYPEOFSUPPLY>"
        "<GSTDETAILS.LIST><APPLICABLEFROM>20240401</APPLICABLEFROM><TAXABILITY>Taxable"
        "</TAXABILITY><STATEWISEDETAILS.LIST><RATEDETAILS.LIST><GSTRATEDUTYHEAD>Integrated Tax"
        "</GSTRATEDUTYHEAD><GSTRATE> 18</GSTRATE></RATEDETAILS.LIST></STATEWISEDETAILS.LIST>"
        "</GSTDETAILS.LIST>";
    return company;
}

void LedgerSettingsOfALargeCompany(benchmark::State& state) {
    fakes::FakeCompanyModel model({large_company()});
    auto fake = fakes::FakeTally::start();
    std::chrono::nanoseconds double_time{0};
    (*fake)->set_responder([&](const fakes::RecordedRequest& request) {
        const auto start = std::chrono::steady_clock::now();
        auto answer = model.answer(request);
        double_time += std::chrono::steady_clock::now() - start;
        return std::optional<fakes::FakeAnswer>(std::move(answer));
    });

    platform::ManualClock clock;
    tally::GatewayQueue queue{clock};
    testing::TempFolder folder;
    applog::AppLog log;
    log.set_folder(folder.path());
    tally::RequestLogSenderSlot request_log;
    tally::GatewayRuntime runtime{queue, clock, [] { return nullptr; }, log, request_log,
                                  [] { return util::wall_clock_ms(); }};
    const tally::TallyConnection connection{"127.0.0.1", (*fake)->port(), "Large Company"};

    std::chrono::nanoseconds wall{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto settings = masters::tally_ledger_settings_blocking(connection, "Large Company",
                                                                " ledger 012346 ", runtime);
        wall += std::chrono::steady_clock::now() - start;
        if (!settings || !*settings || !(*settings)->gst) {
            state.SkipWithError("the ledger's settings were not read");
            break;
        }
    }
    const double wall_ms = std::chrono::duration<double, std::milli>(wall).count();
    const double double_ms = std::chrono::duration<double, std::milli>(double_time).count();
    state.counters["double_ms_per_call"] = double_ms / static_cast<double>(state.iterations());
    state.counters["our_ms_per_call"] = (wall_ms - double_ms) / static_cast<double>(state.iterations());
    state.counters["our_share"] = wall_ms > 0 ? (wall_ms - double_ms) / wall_ms : 0.0;
}
BENCHMARK(LedgerSettingsOfALargeCompany)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
