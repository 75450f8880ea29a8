// The TallyPrime double serving the small test company (or companies a test builds), and a
// gateway runtime of the test's own on a manual clock, for the masters' tests.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/tally/tally_state.h"
#include "tests/fakes/fake_company.h"
#include "tests/fakes/fake_company_model.h"
#include "tests/fakes/fake_tally.h"
#include "tests/src/tally/gateway_harness.h"

namespace zorvane::masters {

inline std::vector<fakes::FakeCompany> small_companies() {
    auto companies = fakes::load_fake_companies_file(fakes::small_company_fixture_path());
    EXPECT_TRUE(companies.has_value()) << companies.error();
    return companies.value_or(std::vector<fakes::FakeCompany>{});
}

struct MastersFakeTally {
    explicit MastersFakeTally(std::vector<fakes::FakeCompany> companies = small_companies(),
                              fakes::FakeCompanyModelOptions options = {})
        : model(std::move(companies), options) {
        auto started = fakes::FakeTally::start();
        EXPECT_TRUE(started.has_value());
        fake = std::move(*started);
        model.serve_on(*fake);
    }

    [[nodiscard]] tally::TallyConnection connection(
        std::optional<std::string> company = std::nullopt) const {
        return tally::TallyConnection{"127.0.0.1", fake->port(), std::move(company)};
    }

    // The "operation call" labels of the gateway calls made so far.
    [[nodiscard]] std::vector<std::string> calls() const {
        std::vector<std::string> labels;
        for (const auto& entry : harness.entries) {
            labels.push_back(entry.operation + " " + entry.call);
        }
        return labels;
    }

    fakes::FakeCompanyModel model;
    std::unique_ptr<fakes::FakeTally> fake;
    tally::Harness harness;
};

}  // namespace zorvane::masters
