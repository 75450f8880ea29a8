// expense_vouchers_unattached through the runner the command line uses, against the
// TallyPrime double's small company and the documents database's links.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/fakes/fake_company.h"
#include "tests/fakes/fake_company_model.h"
#include "tests/fakes/fake_tally.h"
#include "tests/src/documents/documents_fixture.h"
#include "tests/support/command_fixture.h"

namespace zorvane::statements {
namespace {

using documents::testing::insert_document;
using documents::testing::insert_link;

// The one voucher of the period as the command prints it. Replies are compared as text, so the key
// order and the form of 25000.0 matter.
const std::string rent_row =
    R"({"date":"20240430","voucherType":"Payment","voucherNumber":"P-1","voucherId":"fake-voucher-32",)"
    R"("remoteId":"fake-voucher-32","vchKey":"fake-voucher-32:00000008","masterId":32,"amount":25000.0,)"
    R"("isDebit":true,"narration":"April rent","partyLedgerName":null,"contraLedgers":["HDFC Bank"],)"
    R"("ledger":"Rent"})";

// Gives each test its own running TallyPrime double with the small company loaded, settings that
// point to it, and one stored document for links to name. A failed assertion in the set-up keeps
// the test body from running.
class ExpenseCommands : public testing::CommandFixture {
  protected:
    void SetUp() override {
        // The base set-up comes first because the steps below already use the inherited call() and
        // the context behind pool().
        CommandFixture::SetUp();
        auto started = fakes::FakeTally::start();
        ASSERT_TRUE(started.has_value());
        fake = std::move(*started);
        auto companies = fakes::load_fake_companies_file(fakes::small_company_fixture_path());
        ASSERT_TRUE(companies.has_value());
        model = std::make_unique<fakes::FakeCompanyModel>(std::move(*companies));
        model->serve_on(*fake);
        // The port is known only once the double has started, so the settings are put together
        // here and not kept as a constant.
        ASSERT_EQ(call("tally_set_config",
                       R"({"host":"127.0.0.1","port":)" + std::to_string(fake->port()) + "}"),
                  "null");
        // The links added by the tests name doc-1, so the document is stored before any of them.
        insert_document(pool(), {.id = "doc-1", .company = "ACME Traders", .sha256 = std::string(64, 'a')});
    }

    documents::ConnectionPool& pool() { return *context->documents->pool; }

    // Returns the reply as text, with refusals starting with "error: ", so results and refusals
    // are checked in the same way.
    std::string unattached(nlohmann::json arguments) {
        return call("expense_vouchers_unattached", arguments.dump());
    }

    std::unique_ptr<fakes::FakeTally> fake;
    std::unique_ptr<fakes::FakeCompanyModel> model;
};

// The spaces round the company are deliberate: links stored under "ACME Traders" must still be
// found. Tests that need further arguments change a copy.
const nlohmann::json indirect_expenses{
    {"company", " ACME Traders "}, {"from", "20240401"}, {"to", "20240630"}, {"groups", {"Indirect Expenses"}}};

// Indirect Expenses holds Rent, Contract Labour and Round Off; only Rent is booked in the
// period.
TEST_F(ExpenseCommands, UnattachedThenAttachedOnceADocumentIsLinked) {
    // The double is already running, but no status check has been made yet. The command refuses on
    // that ground alone, without sending a request.
    EXPECT_EQ(unattached(indirect_expenses), "error: TallyPrime is not reachable");
    EXPECT_EQ(fake->request_count(), 0U);
    ASSERT_TRUE(call("tally_check_status").starts_with(R"({"running":true)"));

    // ledgerCount counts the ledgers under the group, booked or not, while totalInRange counts
    // vouchers: three ledgers, one voucher.
    EXPECT_EQ(unattached(indirect_expenses),
              R"({"resolvedGroups":["Indirect Expenses"],"ledgerCount":3,"totalInRange":1,"attachedCount":0,)"
              R"("unattachedCount":1,"totalUnattachedAmount":25000.0,"truncated":false,"vouchers":[)" +
                  rent_row + "]}");

    // Links of another company text or another target type do not count.
    insert_document(pool(), {.id = "doc-2", .company = "ACME Traders", .sha256 = std::string(64, 'b')});
    // This link names the same target as l-2 below, but its company ends in a space, so it shows
    // that the stored company text must match exactly.
    insert_link(pool(), "l-0", "doc-2", "ACME Traders ", "voucher", "20240430|Payment|P-1");
    // Company and voucher id are right here, and only the target type "ledger" keeps the link from
    // counting.
    insert_link(pool(), "l-1", "doc-1", "ACME Traders", "ledger", "fake-voucher-32");
    EXPECT_TRUE(unattached(indirect_expenses).find(R"("attachedCount":0,"unattachedCount":1)") != std::string::npos);

    // The target is the voucher's date, type and number joined by bars: 20240430, Payment and P-1
    // from the expected row.
    insert_link(pool(), "l-2", "doc-1", "ACME Traders", "voucher", "20240430|Payment|P-1");
    // The text stops before the voucher list because attachedOnly changes only which rows are
    // listed. The counts are the same in both replies.
    const std::string counts =
        R"({"resolvedGroups":["Indirect Expenses"],"ledgerCount":3,"totalInRange":1,"attachedCount":1,)"
        R"("unattachedCount":0,"totalUnattachedAmount":0.0,"truncated":false,"vouchers":)";
    auto attached_only = indirect_expenses;
    attached_only["attachedOnly"] = true;
    EXPECT_EQ(unattached(attached_only), counts + "[" + rent_row + "]}");
    EXPECT_EQ(unattached(indirect_expenses), counts + "[]}");
}

TEST_F(ExpenseCommands, LinksByGuidOrLabelAlsoAttach) {
    ASSERT_TRUE(call("tally_check_status").starts_with(R"({"running":true)"));
    // With attachedOnly the row is listed only if a link was matched, so checking the end of the
    // reply is enough.
    auto attached_only = indirect_expenses;
    attached_only["attachedOnly"] = true;
    insert_link(pool(), "by-guid", "doc-1", "ACME Traders", "voucher", "fake-voucher-32");
    EXPECT_TRUE(unattached(attached_only).ends_with("[" + rent_row + "]}"));
    // The first link has to go, or the second check would pass because of it.
    documents::testing::run_sql(pool(), "DELETE FROM document_links");
    // The target id "some-id" fits no voucher, so only the label in the last argument can attach
    // this one.
    insert_link(pool(), "by-label", "doc-1", "ACME Traders", "voucher", "some-id", "20240430|Payment|P-1");
    EXPECT_TRUE(unattached(attached_only).ends_with("[" + rent_row + "]}"));
}

TEST_F(ExpenseCommands, TheDefaultGroupsAndTheGroupsAndLedgersOfThePage) {
    ASSERT_TRUE(call("tally_check_status").starts_with(R"({"running":true)"));
    // No groups are named, so the reply shows the default pair. The ledger count stays at 3, the
    // same as for Indirect Expenses alone.
    nlohmann::json expenses{{"company", "ACME Traders"}, {"from", "20240401"}, {"to", "20240630"}};
    const auto by_default = unattached(expenses);
    EXPECT_TRUE(by_default.starts_with(R"({"resolvedGroups":["Indirect Expenses","Direct Expenses"],"ledgerCount":3,)"))
        << by_default;
    // The lower-case word "expenses" must give the same reply as naming no groups, down to the
    // last byte.
    expenses["groups"] = {"expenses"};
    EXPECT_EQ(unattached(expenses), by_default);

    // The page's own groups and ledgers: TallyPrime is asked only for the day book.
    const auto before = fake->request_count();
    nlohmann::json given = indirect_expenses;
    // One group is an object and the other an array of the same fields in order, so both forms are
    // accepted. Travel lies under Indirect Expenses and Cab Fares under Travel, so a ledgerCount
    // of 1 shows that subgroups are followed. Cab Fares has no voucher in the period, which leaves
    // the other counts at zero.
    given["masterGroups"] = nlohmann::json::array(
        {{{"name", "Indirect Expenses"}, {"parent", nullptr}, {"isPrimary", true}, {"nature", "expense"}, {"ledgerCount", 1}},
         nlohmann::json::array({"Travel", "Indirect Expenses", false, nullptr, 1})});
    given["masterLedgers"] = nlohmann::json::array({{{"name", "Cab Fares"}, {"parent", "Travel"}}});
    EXPECT_EQ(unattached(given),
              R"({"resolvedGroups":["Indirect Expenses"],"ledgerCount":1,"totalInRange":0,"attachedCount":0,)"
              R"("unattachedCount":0,"totalUnattachedAmount":0.0,"truncated":false,"vouchers":[]})");
    // The day book of the same period was cached by the calls before.
    EXPECT_EQ(fake->request_count(), before);

    // A bare string is neither of the two accepted forms. The refusal names the argument and the
    // type that was expected.
    given["masterGroups"] = nlohmann::json::array({"Indirect Expenses"});
    EXPECT_EQ(unattached(given),
              "error: invalid args `masterGroups` for command `expense_vouchers_unattached`: invalid "
              "type: string \"Indirect Expenses\", expected struct GroupDto");
}

TEST_F(ExpenseCommands, RefusalsBeforeAnyWork) {
    // Space and tab are trimmed away, so this company counts as empty. It is refused before the
    // question of whether TallyPrime is reachable.
    EXPECT_EQ(unattached({{"company", " \t"}}), "error: company is required");
    // Handing over the masters, even as empty lists, does not get past the status check, since the
    // day book would still have to come from TallyPrime.
    EXPECT_EQ(unattached({{"company", "ACME Traders"}, {"masterGroups", nlohmann::json::array()},
                          {"masterLedgers", nlohmann::json::array()}}),
              "error: TallyPrime is not reachable");
    // A missing key is a different refusal from a blank value: it comes from reading the arguments
    // and names the key.
    EXPECT_EQ(call("expense_vouchers_unattached", "{}"),
              "error: invalid args `company` for command `expense_vouchers_unattached`: command "
              "expense_vouchers_unattached missing required key company");
    EXPECT_EQ(fake->request_count(), 0U);
}

}  // namespace
}  // namespace zorvane::statements
