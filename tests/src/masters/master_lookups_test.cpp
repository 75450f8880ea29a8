/*
 * Checks how ledger and group masters are read from and written to a TallyPrime double, and how
 * the job field profile and the bill allocation XML are built from plain values. Tests that go
 * through the gateway build a MastersFakeTally, pass its connection and harness runtime to the
 * call, then look at the double's requests, its company model or the calls the harness logged. The
 * others hand XML or values straight to the readers and renderers, which makes odd input easy to
 * stage. Each gateway test has its own double, so a ledger imported in one is not seen by another.
 */
#include "src/masters/master_lookups.h"

#include <gtest/gtest.h>

#include "src/masters/job_fields.h"
#include "src/tally/bill_allocations_xml.h"
#include "tests/src/masters/masters_fake_tally.h"

namespace zorvane::masters {
namespace {

TEST(MasterLookups, LedgersAndGroupsOfTheSmallCompany) {
    MastersFakeTally tally;
    const auto lookup = fetch_ledgers_and_groups(tally.connection("ACME Traders"), "ACME Traders",
                                                 tally.harness.runtime);
    ASSERT_TRUE(lookup.has_value()) << lookup.error();
    // Asserted rather than expected, because the indexed reads below would run past the end of a
    // shorter list.
    ASSERT_EQ(lookup->ledgers.size(), 21U);
    EXPECT_EQ(lookup->ledgers[8], (LedgerInfo{"Initech Supplies", "Sundry Creditors", "", true}));
    EXPECT_EQ(lookup->ledgers[11], (LedgerInfo{"TDS Payable", "Duties & Taxes", "TDS", false}));
    EXPECT_EQ(lookup->ledgers[5], (LedgerInfo{"Output IGST", "Duties & Taxes", "GST", false}));
    // TallyPrime's "&#4; Primary" is no parent, for a ledger as for a group.
    EXPECT_EQ(lookup->ledgers.back(), (LedgerInfo{"Profit & Loss A/c", "", "", false}));
    // Group keys are lower case while the parent value keeps its spelling. A primary group is
    // present in group_names only, so a missing parent entry does not mean an unknown group.
    EXPECT_EQ(lookup->group_parents.at("duties & taxes"), "Current Liabilities");
    EXPECT_FALSE(lookup->group_parents.contains("current liabilities"));
    EXPECT_TRUE(lookup->group_names.contains("current liabilities"));
    EXPECT_FALSE(lookup->group_parents.contains("capital account"));
    EXPECT_TRUE(lookup->group_names.contains("capital account"));
    // The whole lookup costs two posts; an extra read per ledger or group would fail here.
    EXPECT_EQ(tally.calls(), (std::vector<std::string>(2, "export post_xml")));
    EXPECT_EQ(tally.harness.entries.front().timeout_ms, 120000);
}

TEST(MasterLookups, LedgerNamesAreDecodedAndBillWiseNeedsYes) {
    // The third element has no NAME and is dropped, so five elements give four ledgers. Upper-case
    // YES sets the flag and 1 does not. The mark before Primary counts as a decimal or a
    // hexadecimal reference, with or without a blank in front.
    const auto ledgers = read_ledger_infos(
        "<LEDGER NAME=\"Caf&#233; &amp; Co\"><ISBILLWISEON>YES</ISBILLWISEON></LEDGER>"
        "<LEDGER NAME=\"B\"><ISBILLWISEON>1</ISBILLWISEON><PARENT> </PARENT></LEDGER>"
        "<LEDGER TYPE=\"no name\"></LEDGER>"
        "<LEDGER NAME=\"C\"><PARENT> &#4; Primary</PARENT></LEDGER>"
        "<LEDGER NAME=\"D\"><PARENT>&#x4; Primary</PARENT></LEDGER>");
    EXPECT_EQ(ledgers, (std::vector<LedgerInfo>{{"Café & Co", "", "", true},
                                                {"B", "", "", false},
                                                {"C", "", "", false},
                                                {"D", "", "", false}}));
    // The first two spellings fold to one key and the later parent, B, replaces A, so three
    // elements leave two names.
    const auto groups = read_group_masters(
        "<GROUP NAME=\"Sundry Creditors\"><PARENT>A</PARENT></GROUP>"
        "<GROUP NAME=\"SUNDRY CREDITORS\"><PARENT>B</PARENT></GROUP>"
        "<GROUP NAME=\"Caf&#233;\"></GROUP>");
    EXPECT_EQ(groups.parents.at("sundry creditors"), "B");
    EXPECT_TRUE(groups.names.contains("caf&#233;"));  // group keys keep their references
    EXPECT_EQ(groups.names.size(), 2U);
}

TEST(MasterLookups, OpenBillsOfAPartySortedByDateThenName) {
    MastersFakeTally tally;
    const auto bills = fetch_open_bills(tally.connection("ACME Traders"), "ACME Traders",
                                        "Initech \"Supplies\"", tally.harness.runtime);
    ASSERT_TRUE(bills.has_value()) << bills.error();
    // INIT/90 is the New Ref of the purchase PU-11 of 10 July.
    EXPECT_EQ(*bills, (std::vector<LedgerBill>{{"ADV-1", "20240520", 500.0, true},
                                               {"INV-7", "20240601", 3900.0, false},
                                               {"INIT/90", "20240710", 11800.0, false}}));
    const auto request = tally.fake->requests().back().text.value_or("");
    // A TDL string cannot hold the quote: the party is read wider, by the text before it.
    EXPECT_NE(request.find("$Parent STARTING WITH \"Initech \""), std::string::npos) << request;
    EXPECT_TRUE(tally.model.unanswered_requests().empty());

    // Bills without a date sort ahead of dated ones, and names break ties: C, Z, then A, B. A
    // negative closing balance means paid ahead and is returned without its sign, so -2500.00
    // becomes 2500.0 and true. Empty, unreadable and minus-zero balances all give 0.0 and false.
    // The name may come from the attribute or from a NAME child.
    EXPECT_EQ(read_open_bills("<BILL NAME=\"B\"><BILLDATE>20240101</BILLDATE>"
                              "<CLOSINGBALANCE>-2500.00</CLOSINGBALANCE></BILL>"
                              "<BILL TYPE=\"x\"><NAME>A</NAME><BILLDATE>20240101</BILLDATE>"
                              "<CLOSINGBALANCE></CLOSINGBALANCE></BILL>"
                              "<BILL TYPE=\"x\"><CLOSINGBALANCE>-0.00</CLOSINGBALANCE><NAME>Z</NAME></BILL>"
                              "<BILL NAME=\"C\"><CLOSINGBALANCE>abc</CLOSINGBALANCE></BILL>"),
              (std::vector<LedgerBill>{{"C", "", 0.0, false},
                                       {"Z", "", 0.0, false},
                                       {"A", "20240101", 0.0, false},
                                       {"B", "20240101", 2500.0, true}}));
}

TEST(MasterLookups, LedgerElementEscapesTheNameOnly) {
    // Quotes are escaped in the attribute but stay plain in the element text. The third argument
    // goes in as markup, so a caller must escape the values inside it beforehand.
    EXPECT_EQ(ledger_master_xml("A&B \"x\"", "Alter", "<PARENT>P</PARENT>"),
              "<LEDGER NAME=\"A&amp;B &quot;x&quot;\" ACTION=\"Alter\"><NAME.LIST>"
              "<NAME>A&amp;B \"x\"</NAME></NAME.LIST><PARENT>P</PARENT></LEDGER>");
}

std::string import_answer(std::string_view counters, std::string_view line_errors = {}) {
    return "<ENVELOPE><HEADER><VERSION>1</VERSION><STATUS>1</STATUS></HEADER><BODY><DATA>" +
           std::string(line_errors) + "<IMPORTRESULT>" + std::string(counters) +
           "</IMPORTRESULT></DATA></BODY></ENVELOPE>";
}

TEST(MasterLookups, AnImportCountsOnlyWhenAMasterWasCreatedOrAltered) {
    struct Case {
        std::string answer;
        std::string expected;  // "ok" or the start of the message
    };
    // Success needs a created or altered count and no line error: the fourth case created one
    // master and still fails with Tally's own text. A delete alone does not count, and a counter
    // that is absent reads as zero in the message.
    const Case cases[] = {
        {import_answer("<CREATED>0</CREATED><ALTERED>1</ALTERED><ERRORS>0</ERRORS>"), "ok"},
        {import_answer("<CREATED>1</CREATED><ERRORS>0</ERRORS>"), "ok"},
        {import_answer("<CREATED>0</CREATED><ALTERED>0</ALTERED><IGNORED>1</IGNORED>"),
         "Could not save Rent: Tally reported created=0, altered=0"},
        {import_answer("<CREATED>1</CREATED>", "<LINEERROR>Group 'X' does not exist!</LINEERROR>"),
         "Could not save Rent: Group 'X' does not exist!"},
        {import_answer("<CREATED>0</CREATED><EXCEPTIONS>1</EXCEPTIONS>"),
         "Could not save Rent: Tally reported created=0"},
        {import_answer("<DELETED>1</DELETED>"), "Could not save Rent: Tally reported created=0"},
    };
    for (const Case& c : cases) {
        const auto judged = judge_master_import(c.answer, "Could not save Rent");
        const std::string got = judged ? "ok" : judged.error();
        EXPECT_TRUE(got.starts_with(c.expected)) << got;
    }
    // The table compares only the start of a message, so the closing hint for an import that
    // failed without a reason is checked here.
    const auto exceptions =
        judge_master_import(import_answer("<CREATED>0</CREATED><EXCEPTIONS>1</EXCEPTIONS>"), "L");
    ASSERT_FALSE(exceptions.has_value());
    EXPECT_TRUE(exceptions.error().ends_with(
        " Tally gave no reason. In Tally open Alt+Y, then All Exceptions, to see why."))
        << exceptions.error();
}

TEST(MasterLookups, ImportingAMasterCreatesItInTheDouble) {
    MastersFakeTally tally;
    const auto created = import_masters(
        tally.connection("ACME Traders"), "ACME Traders",
        ledger_master_xml("Petty Cash", "Create", "<PARENT>Cash-in-Hand</PARENT>"),
        "Could not create Petty Cash", tally.harness.runtime);
    ASSERT_TRUE(created.has_value()) << created.error();
    EXPECT_EQ(tally.model.company("ACME Traders")->ledgers.back().name, "Petty Cash");
    // The same import sent twice shows that Create does not overwrite: the double's refusal comes
    // back behind the caller's label.
    const auto again = import_masters(
        tally.connection("ACME Traders"), "ACME Traders",
        ledger_master_xml("Petty Cash", "Create", "<PARENT>Cash-in-Hand</PARENT>"),
        "Could not create Petty Cash", tally.harness.runtime);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "Could not create Petty Cash: Ledger 'Petty Cash' already exists!");
    EXPECT_EQ(tally.harness.entries.back().operation, "import");
    // An import is given 30 seconds, against the 120 seconds allowed for the master read above.
    EXPECT_EQ(tally.harness.entries.back().timeout_ms, 30000);
}

TEST(MasterLookups, ResolvedNamesTakeTallysSpelling) {
    const std::vector<LedgerInfo> ledgers = {{"Rent", "", "", false}, {"Office Supplies", "", "", false}};
    // Matching ignores case and outer blanks. A name without a ledger stays as given, and order
    // and amounts are untouched.
    EXPECT_EQ(collect_resolved_names({{" RENT ", 100.5}, {"Unknown", -2.0}, {"office supplies", 0.0}},
                                     ledgers),
              (std::vector<LedgerLine>{{"Rent", 100.5}, {"Unknown", -2.0}, {"Office Supplies", 0.0}}));
}

TEST(JobFields, TheJobProfileByNameAndItsDifferenceFromTheDefaults) {
    for (const std::string_view name : {"morvex", "MORVEX", " Morvex \t"}) {
        EXPECT_EQ(job_udf_specs(name), build_job_udf_specs()) << name;
    }
    // The whole name must match, so a longer name with the right beginning gets no profile, and
    // neither does a blank one.
    for (const std::string_view name : {"morvex2", "", "   "}) {
        EXPECT_FALSE(job_udf_specs(name).has_value()) << name;
    }
    PurchaseCustomFields profile = build_job_udf_specs();
    const PurchaseCustomFields defaults = default_purchase_custom_fields();
    EXPECT_TRUE(profile.line_udfs);
    EXPECT_FALSE(defaults.line_udfs);
    EXPECT_EQ(profile.multi_job_flag_udf, (UdfField{"STOMULTIJOB", "STOMultiJob", 1032, 553649161}));
    // The low 24 bits of a field's id are its index plus one. The flag field above fits too:
    // 553649161 is 0x21000409, whose low part is 1033, one more than 1032.
    EXPECT_EQ(profile.job_list_udf->id.value() & 0xFFFFFF, profile.job_list_udf->index + 1);
    // Putting these three members back to their defaults must make the two equal, which proves
    // that the profile differs nowhere else.
    profile.line_udfs = false;
    profile.multi_job_flag_udf.reset();
    profile.job_list_udf.reset();
    EXPECT_EQ(profile, defaults);
    EXPECT_EQ(defaults.job_cost_category, "Job No");
}

TEST(BillAllocations, OneElementPerBillBackToBack) {
    // The starting text shows that the renderer appends and does not clear what the caller has
    // already written.
    std::string out = "<X>";
    tally::render_bill_allocations_xml({{"A&B", "Agst Ref", 250.0}, {"C", "New Ref", -12.5}}, out);
    EXPECT_EQ(out,
              "<X><BILLALLOCATIONS.LIST><NAME>A&amp;B</NAME><BILLTYPE>Agst Ref</BILLTYPE>"
              "<AMOUNT>250.00</AMOUNT></BILLALLOCATIONS.LIST><BILLALLOCATIONS.LIST><NAME>C</NAME>"
              "<BILLTYPE>New Ref</BILLTYPE><AMOUNT>-12.50</AMOUNT></BILLALLOCATIONS.LIST>");
    // An empty bill name leaves out the NAME element, and -0.004 rounds to 0.00 without a minus
    // sign.
    std::string unnamed;
    tally::render_bill_allocations_xml({{"", "On Account", -0.004}}, unnamed);
    EXPECT_EQ(unnamed, "<BILLALLOCATIONS.LIST><BILLTYPE>On Account</BILLTYPE><AMOUNT>0.00</AMOUNT>"
                       "</BILLALLOCATIONS.LIST>");
    std::string empty;
    tally::render_bill_allocations_xml({}, empty);
    EXPECT_EQ(empty, "");
}

}  // namespace
}  // namespace zorvane::masters
