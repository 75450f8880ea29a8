// The TallyPrime double serving the posting company (tests/fakes/fixtures/posting_company.json)
// on a gateway runtime of the test's own, with a queue of answers a test puts in place of the
// company model's for its Import Data requests (a refusal, a cut connection, odd counters).
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/src/masters/masters_fake_tally.h"

namespace zorvane::posting {

inline std::vector<fakes::FakeCompany> posting_companies() {
    auto companies = fakes::load_fake_companies_file(fakes::posting_company_fixture_path());
    EXPECT_TRUE(companies.has_value()) << companies.error();
    return companies.value_or(std::vector<fakes::FakeCompany>{});
}

struct PostingDouble {
    explicit PostingDouble(std::vector<fakes::FakeCompany> companies = posting_companies())
        : tally(std::move(companies)) {
        tally.fake->set_responder([this](const fakes::RecordedRequest& request) {
            const bool import = request.element_text("TALLYREQUEST").value_or("") == "Import Data";
            std::lock_guard guard(lock);
            if (import && !import_answers.empty()) {
                fakes::FakeAnswer answer = std::move(import_answers.front());
                import_answers.pop_front();
                return std::optional<fakes::FakeAnswer>(std::move(answer));
            }
            return std::optional<fakes::FakeAnswer>(tally.model.answer(request));
        });
    }

    // The next Import Data request gets this answer instead of the model's.
    void answer_next_import(fakes::FakeAnswer answer) {
        std::lock_guard guard(lock);
        import_answers.push_back(std::move(answer));
    }

    // How many requests named this collection or report in their ID or REPORTNAME.
    [[nodiscard]] std::size_t count_requests(std::string_view marker) const {
        std::size_t count = 0;
        for (const auto& request : tally.fake->requests()) {
            count += request.text.value_or("").find(marker) != std::string::npos ? 1 : 0;
        }
        return count;
    }

    [[nodiscard]] fakes::FakeCompany acme() const { return *tally.model.company("ACME Traders"); }

    masters::MastersFakeTally tally;
    std::mutex lock;
    std::deque<fakes::FakeAnswer> import_answers;
};

// An import answer with TallyPrime's counters and line errors.
inline fakes::FakeAnswer import_answer(int created, int altered, int errors,
                                       std::vector<std::string> line_errors = {},
                                       std::string last_voucher_id = "") {
    std::string text = "<ENVELOPE><HEADER><VERSION>1</VERSION><STATUS>1</STATUS></HEADER><BODY><DATA>";
    for (const std::string& line : line_errors) {
        text += "<LINEERROR>" + line + "</LINEERROR>";
    }
    text += "<IMPORTRESULT><CREATED>" + std::to_string(created) + "</CREATED><ALTERED>" +
            std::to_string(altered) + "</ALTERED><DELETED>0</DELETED>";
    if (!last_voucher_id.empty()) {
        text += "<LASTVCHID>" + last_voucher_id + "</LASTVCHID>";
    }
    text += "<ERRORS>" + std::to_string(errors) +
            "</ERRORS><EXCEPTIONS>0</EXCEPTIONS></IMPORTRESULT></DATA></BODY></ENVELOPE>";
    return fakes::FakeAnswer::text(text);
}

}  // namespace zorvane::posting
