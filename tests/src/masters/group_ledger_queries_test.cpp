/*
 * Drives the group and ledger readers and the TDS lookup against a fake TallyPrime, then checks
 * the answers, the error texts and the requests that reached the fake. The state shares the
 * harness's clock, so a test ages the group cache by advancing that clock. A group read needs a
 * status check recorded as reachable first; it then asks for the groups, asks for the ledgers, and
 * stores the built list in the state. The TDS lookup also sends two requests, ledgers before
 * groups. The last tests skip the fake and pass XML text straight to the parsing functions.
 */
#include "src/masters/group_ledger_queries.h"

#include <gtest/gtest.h>

#include "src/masters/company_queries.h"
#include "tests/fakes/fake_xml.h"
#include "tests/src/masters/masters_fake_tally.h"

namespace zorvane::masters {
namespace {

// Matches the name byte for byte, so a change of letter case in the result shows up as null. The
// pointer goes into `groups` and is good only while that vector lives unchanged.
const GroupDto* named(const std::vector<GroupDto>& groups, std::string_view name) {
    for (const GroupDto& group : groups) {
        if (group.name == name) {
            return &group;
        }
    }
    return nullptr;
}

struct GroupsFixture : ::testing::Test {
    MastersFakeTally tally;
    // Has to stay below `tally`: members are initialised in declaration order, and this one takes
    // its clock from the harness.
    tally::TallyState state{tally.harness.clock};

    void SetUp() override {
        tally::write_tally_config(state, "127.0.0.1", tally.fake->port());
    }
};

TEST_F(GroupsFixture, TheGateRefusesUntilAStatusCheckFoundTallyReachable) {
    // A list is stored for the very company asked for, so the refusal below also proves that the
    // gate is tested before the cache is looked at.
    state.store_group_cache("ACME Traders", {GroupDto{"Cached", std::nullopt, true, std::nullopt, 0}});
    const auto refused = fetch_groups(state, "ACME Traders", tally.harness.runtime);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "TallyPrime is not reachable");
    // The ledger list has no gate.
    const auto ledgers = fetch_ledgers(state, "ACME Traders", tally.harness.runtime);
    ASSERT_TRUE(ledgers.has_value()) << ledgers.error();
    EXPECT_EQ(ledgers->size(), 21U);
    EXPECT_EQ(ledgers->front(), (LedgerDto{"Capital", "Capital Account"}));

    (void)state.record_status_check(true);
    // With the gate open, the blank company name is what fails. Two spaces count as no company,
    // not as a company with an odd name.
    const auto nobody = fetch_groups(state, "  ", tally.harness.runtime);
    ASSERT_FALSE(nobody.has_value());
    EXPECT_EQ(nobody.error(), "No company is selected for this chat");
}

TEST_F(GroupsFixture, GroupsAreReadOnceAndServedFromTheCacheForTheSameCompany) {
    (void)state.record_status_check(true);
    const auto groups = fetch_groups(state, "ACME Traders", tally.harness.runtime);
    ASSERT_TRUE(groups.has_value()) << groups.error();
    const GroupDto* creditors = named(*groups, "Sundry Creditors");
    ASSERT_NE(creditors, nullptr);
    // Sundry Creditors is not primary; its nature is inherited from Current Liabilities, the
    // primary group above it.
    EXPECT_EQ(*creditors, (GroupDto{"Sundry Creditors", "Current Liabilities", false, "liability", 1}));
    const GroupDto* liabilities = named(*groups, "Current Liabilities");
    ASSERT_NE(liabilities, nullptr);
    // TallyPrime answers its parent as "&#4; Primary".
    EXPECT_EQ(*liabilities, (GroupDto{"Current Liabilities", std::nullopt, true, "liability", 0}));
    EXPECT_EQ(named(*groups, "Contractors")->nature, "liability");
    // The list comes back sorted by lower-cased name, which puts Bank Accounts in front.
    EXPECT_EQ(groups->front().name, "Bank Accounts");

    // Another letter case of the same company comes from the cache; the selected company too.
    tally::write_tally_company(state, "ACME TRADERS");
    const auto again = fetch_groups(state, "acme traders", tally.harness.runtime);
    // No company is passed here, so the one just written to the state, ACME TRADERS, is used.
    const auto selected = fetch_groups(state, std::nullopt, tally.harness.runtime);
    ASSERT_TRUE(again.has_value() && selected.has_value());
    EXPECT_EQ(*again, *groups);
    EXPECT_EQ(*selected, *groups);
    // Three fetches cost one pair of requests, because the two later ones were answered without
    // asking TallyPrime.
    EXPECT_EQ(tally.calls(),
              (std::vector<std::string>{"fetch_groups get_groups", "fetch_groups get_ledgers"}));
    EXPECT_EQ(tally.harness.entries.front().timeout_ms, 30000);

    // Exactly 300 s after the store the entry still serves; a nanosecond later TallyPrime is read again.
    tally.harness.clock.advance(std::chrono::seconds(300));
    ASSERT_TRUE(fetch_groups(state, "ACME Traders", tally.harness.runtime).has_value());
    EXPECT_EQ(tally.harness.entries.size(), 2U);
    tally.harness.clock.advance(std::chrono::nanoseconds(1));
    ASSERT_TRUE(fetch_groups(state, "ACME Traders", tally.harness.runtime).has_value());
    // An expired entry costs both requests again: 2 earlier entries + 2 new ones = 4.
    EXPECT_EQ(tally.harness.entries.size(), 4U);
}

// The ledgers are requested after the groups, so a clear at that moment falls between the start of
// the read and its store. The caller still gets the list, but storing it would bring back data
// that may predate the write which caused the clear.
TEST_F(GroupsFixture, AClearWhileTheGroupsAreReadKeepsThemOutOfTheCache) {
    (void)state.record_status_check(true);
    // A write elsewhere empties the cache while this read waits for the ledgers.
    tally.fake->set_responder([&](const fakes::RecordedRequest& request) {
        // A request without an ID element compares as an empty text and simply falls through to
        // the model's answer.
        if (fakes::same_ascii_folded(request.element_text("ID").value_or(""), "Ledger")) {
            state.invalidate_group_cache();
        }
        return std::optional<fakes::FakeAnswer>(tally.model.answer(request));
    });
    const auto groups = fetch_groups(state, "ACME Traders", tally.harness.runtime);
    ASSERT_TRUE(groups.has_value()) << groups.error();
    EXPECT_FALSE(groups->empty());
    EXPECT_FALSE(state.cached_groups("ACME Traders").has_value());

    // Puts the model's plain answers back, so no clear happens during the next read. That it is
    // stored shows the skipped store concerned the interrupted read alone.
    tally.model.serve_on(*tally.fake);
    ASSERT_TRUE(fetch_groups(state, "ACME Traders", tally.harness.runtime).has_value());
    EXPECT_TRUE(state.cached_groups("ACME Traders").has_value());
}

// The groups request succeeds and the ledgers request fails. A list built from half of the read
// would lack its ledger counts, so neither half may reach the cache.
TEST_F(GroupsFixture, FailuresStoreNothing) {
    (void)state.record_status_check(true);
    tally.fake->set_responder([&](const fakes::RecordedRequest& request) {
        if (fakes::same_ascii_folded(request.element_text("ID").value_or(""), "Ledger")) {
            // Both returns spell out the optional type, because a lambda without a declared return
            // type must deduce the same type from each return.
            return std::optional<fakes::FakeAnswer>(fakes::FakeAnswer::text("down for maintenance", 500));
        }
        return std::optional<fakes::FakeAnswer>(tally.model.answer(request));
    });
    const auto failed = fetch_groups(state, "ACME Traders", tally.harness.runtime);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "HTTP error: HTTP 500: down for maintenance");
    EXPECT_FALSE(state.cached_groups("ACME Traders").has_value());
}

TEST(GroupQueries, AGroupLoopFromTallyFailsAndStoresNothing) {
    fakes::FakeCompany company;
    company.name = "Loops";
    // A is under B and B is under A. The walk from A goes A, B, A and meets its start again, hence
    // the error names A.
    company.groups = {{"A", "B", 1, 1}, {"B", "A", 2, 2}};
    MastersFakeTally tally({company});
    tally::TallyState state(tally.harness.clock);
    tally::write_tally_config(state, "127.0.0.1", tally.fake->port());
    (void)state.record_status_check(true);
    const auto groups = fetch_groups(state, "Loops", tally.harness.runtime);
    ASSERT_FALSE(groups.has_value());
    EXPECT_EQ(groups.error(), "Cyclic group relationship detected near 'A'");
    EXPECT_FALSE(state.cached_groups("Loops").has_value());
}

TEST(TdsInfo, OfTheSmallCompany) {
    MastersFakeTally tally;
    const auto info = tally_ledger_tds_info_blocking(tally.connection("ACME Traders"), "ACME Traders",
                                                     "contract labour", tally.harness.runtime);
    ASSERT_TRUE(info.has_value()) << info.error();
    EXPECT_EQ(*info, (LedgerTdsInfo{true, "Company", {{"TDS Payable", 10.0, std::nullopt}}}));
    const auto other = tally_ledger_tds_info_blocking(tally.connection("ACME Traders"),
                                                      "ACME Traders", "No Such Ledger",
                                                      tally.harness.runtime);
    ASSERT_TRUE(other.has_value()) << other.error();
    // An unknown ledger is not an error: it reads as not applicable, and the company's TDS duty
    // ledgers are still listed.
    EXPECT_EQ(*other, (LedgerTdsInfo{false, std::nullopt, {{"TDS Payable", 10.0, std::nullopt}}}));
    // Two lookups with two requests each make four.
    EXPECT_EQ(tally.calls(), (std::vector<std::string>(4, "company_details post_xml")));
    EXPECT_TRUE(tally.model.unanswered_requests().empty());
}

TEST(TdsInfo, AFailedLedgerRequestIsTheAnswerAndTheGroupsAreNotAskedFor) {
    MastersFakeTally tally;
    // One scripted answer is enough, since the first request already decides the outcome; the
    // count of 1 below proves that no second one followed.
    tally.fake->script(fakes::FakeAnswer::text("busy", 503));
    const auto info = tally_ledger_tds_info_blocking(tally.connection("ACME Traders"), "ACME Traders",
                                                     "Rent", tally.harness.runtime);
    ASSERT_FALSE(info.has_value());
    EXPECT_EQ(info.error(), "HTTP error: HTTP 503: busy");
    EXPECT_EQ(tally.fake->request_count(), 1U);
}

// The texts go into the XML unescaped, so callers write `&amp;` themselves.
std::string tds_ledger(std::string_view name, std::string_view parent, std::string_view children) {
    return "<LEDGER NAME=\"" + std::string(name) + "\"><PARENT>" + std::string(parent) +
           "</PARENT>" + std::string(children) + "</LEDGER>";
}

TEST(TdsInfo, DutyLedgersApplicabilityAndRates) {
    // "TDS 1" names its parent as "tds", so the walk upwards has to match group names without
    // regard to case.
    std::string groups = "<GROUP NAME=\"Duties &amp; Taxes\"><PARENT>Current Liabilities</PARENT></GROUP>"
                         "<GROUP NAME=\"TDS\"><PARENT>Duties &amp; Taxes</PARENT></GROUP>"
                         "<GROUP NAME=\"TDS 1\"><PARENT>tds</PARENT></GROUP>"
                         "<GROUP NAME=\"TDS 2\"><PARENT>TDS 1</PARENT></GROUP>"
                         "<GROUP NAME=\"Deep 0\"><PARENT>Duties &amp; Taxes</PARENT></GROUP>";
    // Builds the chain that tests the limit of the walk. Counted from the ledger's parent, Duties
    // & Taxes is the 16th name for a ledger under Deep 14 and the 17th for one under Deep 15; the
    // first is accepted and the second is not.
    for (int i = 1; i <= 15; ++i) {
        groups += "<GROUP NAME=\"Deep " + std::to_string(i) + "\"><PARENT>Deep " +
                  std::to_string(i - 1) + "</PARENT></GROUP>";
    }
    const std::string ledgers =
        tds_ledger("Contract Labour", "Indirect Expenses",
                   "<ISTDSAPPLICABLE>No</ISTDSAPPLICABLE><TDSAPPLICABLE>Yes</TDSAPPLICABLE>") +
        tds_ledger("Direct", "Duties &amp; Taxes", "<TAXTYPE>tds</TAXTYPE><TDSRATE>2.5</TDSRATE>") +
        tds_ledger("Long Type", "Duties &amp; Taxes", "<TAXTYPE>TDS Payable</TAXTYPE>") +
        tds_ledger("Three Down", "TDS 2",
                   "<TAXTYPE>TDS</TAXTYPE><TDSRATE>0</TDSRATE><RATE>10</RATE>"
                   "<TDSDEDUCTEETYPE>Company</TDSDEDUCTEETYPE>") +
        tds_ledger("Letters", "Duties &amp; Taxes", "<TAXTYPE>TDS</TAXTYPE><TDSRATE>ten</TDSRATE>") +
        tds_ledger("Fourteen Down", "Deep 14", "<TAXTYPE>TDS</TAXTYPE>") +
        tds_ledger("Sixteen Down", "Deep 15", "<TAXTYPE>TDS</TAXTYPE>") +
        tds_ledger("GST", "Duties &amp; Taxes", "<TAXTYPE>GST</TAXTYPE>");
    const LedgerTdsInfo info = read_ledger_tds_info(ledgers, groups, "CONTRACT LABOUR");
    EXPECT_FALSE(info.tds_applicable);  // the first element found decides
    EXPECT_EQ(info.deductee_type, std::nullopt);
    // The order is that of the XML. "TDS Payable" as tax type is not "TDS", so Long Type drops
    // out. Three Down has a TDSRATE of 0, so its RATE of 10 is used. "ten" is no number, yet
    // Letters stays in the list without a rate.
    EXPECT_EQ(info.ledgers, (std::vector<records::TdsLedger>{
                                {"Direct", 2.5, std::nullopt},
                                {"Three Down", 10.0, "Company"},
                                {"Letters", std::nullopt, std::nullopt},
                                {"Fourteen Down", std::nullopt, std::nullopt},
                            }));
    // The value is trimmed and compared without case, and the ledger T is found as "t" even though
    // there are no groups to read.
    EXPECT_TRUE(read_ledger_tds_info(tds_ledger("T", "X", "<TDSAPPLICABLE> yes </TDSAPPLICABLE>"),
                                     "", "t")
                    .tds_applicable);
}

// Keys are lower-cased while parents keep their spelling. A group without a PARENT or without a
// NAME gets no entry, and É folds to é, so the lower-casing reaches beyond ASCII.
TEST(TdsInfo, GroupParentMapKeepsTheLaterOfTwoNamesInAnyCase) {
    const auto parents = read_group_parent_map(
        "<GROUP NAME=\"Sundry Creditors\"><PARENT>A</PARENT></GROUP>"
        "<GROUP NAME=\"SUNDRY CREDITORS\"><PARENT>B</PARENT></GROUP>"
        "<GROUP NAME=\"No Parent\"></GROUP><GROUP TYPE=\"x\"><PARENT>C</PARENT></GROUP>"
        "<GROUP NAME=\"Éclair\"><PARENT>D</PARENT></GROUP>");
    EXPECT_EQ(parents, (tally::GroupParentMap{{"sundry creditors", "B"}, {"éclair", "D"}}));
}

}  // namespace
}  // namespace zorvane::masters
