// fake_tally --port N [--company FIXTURE | --generate-ledgers N [--generate-vouchers N]
// [--months M]] [--log-requests] [--master-import MODE]: the
// TallyPrime gateway double as a process, for end-to-end tests of the user interface and
// benchmarks. It serves the companies of the fixture (the small test company when none is
// given), or one generated company with that many ledgers and vouchers (100 unless
// --generate-vouchers says otherwise; each with its GUID and alter id) dated round-robin over
// --months calendar months from April 2024 (9 unless said). Listens on 127.0.0.1 and ::1
// until SIGINT or SIGTERM. With --log-requests every request is printed to standard output
// as one line, "request: " and its decoded text with line breaks as spaces, flushed at once.
// --master-import takes "All Masters" imports as MODE says: honour (the default),
// keep-gst-rate, keep-bill-wise, ignore, reject or exception (fake_master_import.h).
// --state-out FILE keeps the companies in FILE in the fixture format, written at start and
// after every request that changed them; --journal FILE appends one JSON line per request
// (fake_state_file.h).
#include <csignal>
#include <fstream>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tests/fakes/fake_company.h"
#include "tests/fakes/fake_company_model.h"
#include "tests/fakes/fake_state_file.h"
#include "tests/fakes/fake_tally.h"

int main(int argc, char** argv) {
    CLI::App app{"TallyPrime gateway double"};
    std::uint16_t port = 0;
    app.add_option("--port", port, "port to listen on (0 picks a free one)");
    std::string fixture;
    std::size_t generated_ledgers = 0;
    std::size_t generated_vouchers = 100;
    std::size_t generated_months = 9;
    auto* company_option =
        app.add_option("--company", fixture, "JSON fixture of the companies to serve");
    auto* ledgers_option = app.add_option("--generate-ledgers", generated_ledgers,
                                          "serve one generated company with this many ledgers")
                               ->excludes(company_option);
    app.add_option("--generate-vouchers", generated_vouchers,
                   "the generated company's vouchers (100 unless given)")
        ->needs(ledgers_option);
    app.add_option("--months", generated_months,
                   "calendar months from April 2024 the generated vouchers are spread over")
        ->check(CLI::PositiveNumber)
        ->needs(ledgers_option);
    bool log_requests = false;
    app.add_flag("--log-requests", log_requests, "print every request as one line");
    std::string master_import = "honour";
    app.add_option("--master-import", master_import,
                   "how master imports are taken: honour, keep-gst-rate, keep-bill-wise, ignore, reject, exception");
    std::string state_out;
    app.add_option("--state-out", state_out,
                   "keep the companies in this file (fixture format) as requests change them");
    std::string journal;
    app.add_option("--journal", journal, "append one JSON line per request to this file");
    CLI11_PARSE(app, argc, argv);
    const auto import_mode = zorvane::fakes::parse_master_import_mode(master_import);
    if (!import_mode) {
        std::fprintf(stderr, "fake_tally: unknown --master-import mode %s\n", master_import.c_str());
        return 1;
    }

    std::vector<zorvane::fakes::FakeCompany> companies;
    if (generated_ledgers > 0) {
        companies.push_back(
            zorvane::fakes::generate_fake_company("Generated Company", generated_ledgers,
                                                  generated_vouchers, generated_months));
    } else {
        auto loaded = zorvane::fakes::load_fake_companies_file(
            fixture.empty() ? zorvane::fakes::small_company_fixture_path()
                            : std::filesystem::path(fixture));
        if (!loaded) {
            std::fprintf(stderr, "fake_tally: %s\n", loaded.error().c_str());
            return 1;
        }
        companies = std::move(*loaded);
    }
    zorvane::fakes::FakeCompanyModel model(std::move(companies),
                                           {.master_import = *import_mode});

    // Block the stop signals before any thread starts, so only sigwait below sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    auto fake = zorvane::fakes::FakeTally::start({.port = port});
    if (!fake) {
        std::fprintf(stderr, "fake_tally: %s\n", fake.error().c_str());
        return 1;
    }
    // One request at a time passes the journal and the state file, so their lines and
    // states follow the order in which the model answered.
    std::mutex files;
    std::string last_state;
    auto keep_state = [&] {
        if (state_out.empty()) {
            return true;
        }
        std::string state = zorvane::fakes::fake_companies_json(model.companies());
        if (state == last_state) {
            return true;
        }
        last_state = std::move(state);
        return zorvane::fakes::write_fake_state_file(state_out, last_state);
    };
    if (!keep_state()) {
        std::fprintf(stderr, "fake_tally: cannot write %s\n", state_out.c_str());
        return 1;
    }
    (*fake)->set_responder([&](const zorvane::fakes::RecordedRequest& request)
                               -> std::optional<zorvane::fakes::FakeAnswer> {
        std::lock_guard guard(files);
        if (log_requests) {
            std::string line = "request: " + request.text.value_or("(not UTF-16 text)");
            for (char& c : line) {
                if (c == '\r' || c == '\n') {
                    c = ' ';
                }
            }
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
        if (!journal.empty()) {
            std::ofstream out(journal, std::ios::binary | std::ios::app);
            out << zorvane::fakes::fake_journal_line(request) << '\n';
        }
        auto answer = model.answer(request);
        if (!keep_state()) {
            std::fprintf(stderr, "fake_tally: cannot write %s\n", state_out.c_str());
        }
        return answer;
    });
    std::printf("fake_tally listening on port %u\n", static_cast<unsigned>((*fake)->port()));
    std::fflush(stdout);

    int received = 0;
    sigwait(&stop_signals, &received);
    (*fake)->stop();
    return 0;
}
