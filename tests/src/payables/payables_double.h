// The TallyPrime double serving the payables' company (ACME Traders with its suppliers, TDS
// and duty ledgers, and "Other Co", known but not loaded), with a gateway runtime of the
// test's own on a manual clock.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fakes/fake_company.h"
#include "tests/src/masters/masters_fake_tally.h"

namespace zorvane::payables {

inline std::vector<fakes::FakeCompany> payables_companies() {
    auto companies = fakes::load_fake_companies_file(fakes::payables_company_fixture_path());
    EXPECT_TRUE(companies.has_value()) << companies.error();
    return companies.value_or(std::vector<fakes::FakeCompany>{});
}

struct PayablesDouble : masters::MastersFakeTally {
    explicit PayablesDouble(fakes::FakeCompanyModelOptions options = {})
        : MastersFakeTally(payables_companies(), options) {}

    // The decoded texts of the requests received so far.
    [[nodiscard]] std::vector<std::string> request_texts() const {
        std::vector<std::string> texts;
        for (const auto& request : fake->requests()) {
            texts.push_back(request.text.value_or(""));
        }
        return texts;
    }

    [[nodiscard]] fakes::FakeMaster ledger(const std::string& name) const {
        const auto company = model.company("ACME Traders");
        for (const fakes::FakeMaster& ledger : company->ledgers) {
            if (ledger.name == name) {
                return ledger;
            }
        }
        ADD_FAILURE() << "no ledger " << name;
        return {};
    }
};

}  // namespace zorvane::payables
