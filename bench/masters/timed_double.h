// The TallyPrime double serving a large company, with the double's own work timed inside its
// responder, and a gateway runtime on a manual clock (the queue's spacing costs nothing), for
// benchmarks that state which share of a command's wall time is ours: request writing, the
// gateway, the transfer, decoding and reading the answers.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

#include "src/tally/request_runner.h"
#include "src/util/clock_time.h"
#include "tests/fakes/fake_company.h"
#include "tests/fakes/fake_company_model.h"
#include "tests/fakes/fake_tally.h"
#include "tests/support/temp_folder.h"

namespace zorvane::bench {

// 20,000 ledgers and 500 groups; ledger 12346 carries GST details.
inline fakes::FakeCompany large_company() {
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

struct TimedDouble {
    explicit TimedDouble(fakes::FakeCompany company) : model({std::move(company)}) {
        fake = std::move(*fakes::FakeTally::start());
        fake->set_responder([this](const fakes::RecordedRequest& request) {
            const auto start = std::chrono::steady_clock::now();
            auto answer = model.answer(request);
            double_time += std::chrono::steady_clock::now() - start;
            return std::optional<fakes::FakeAnswer>(std::move(answer));
        });
        log.set_folder(folder.path());
    }

    [[nodiscard]] tally::TallyConnection connection(std::string company) const {
        return tally::TallyConnection{"127.0.0.1", fake->port(), std::move(company)};
    }

    // Runs `call` once, adding its wall time.
    template <typename Call>
    auto timed(Call&& call) {
        const auto start = std::chrono::steady_clock::now();
        auto result = std::forward<Call>(call)();
        wall += std::chrono::steady_clock::now() - start;
        return result;
    }

    // double_ms_per_call, our_ms_per_call and our_share (our part of the wall time).
    void report(benchmark::State& state) const {
        const double wall_ms = std::chrono::duration<double, std::milli>(wall).count();
        const double double_ms = std::chrono::duration<double, std::milli>(double_time).count();
        const auto calls = static_cast<double>(state.iterations());
        state.counters["double_ms_per_call"] = double_ms / calls;
        state.counters["our_ms_per_call"] = (wall_ms - double_ms) / calls;
        state.counters["our_share"] = wall_ms > 0 ? (wall_ms - double_ms) / wall_ms : 0.0;
    }

    fakes::FakeCompanyModel model;
    std::unique_ptr<fakes::FakeTally> fake;
    std::chrono::nanoseconds double_time{0};
    std::chrono::nanoseconds wall{0};
    platform::ManualClock clock;
    tally::GatewayQueue queue{clock};
    testing::TempFolder folder;
    applog::AppLog log;
    tally::RequestLogSenderSlot request_log;
    tally::GatewayRuntime runtime{queue, clock, [] { return nullptr; }, log, request_log,
                                  [] { return util::wall_clock_ms(); }};
};

}  // namespace zorvane::bench
