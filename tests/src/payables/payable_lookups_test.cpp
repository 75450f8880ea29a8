// The payables' lookups against the TallyPrime double: ledgers and groups by name, the
// supplier ledger's master text, the bill-wise switch with its read-back, the GST profiles
// of supplier and company, and the TDS and rounding settings of ledgers.
#include <gtest/gtest.h>

#include "src/masters/master_lookups.h"
#include "src/payables/gst_profiles.h"
#include "src/payables/ledger_lookups.h"
#include "src/payables/tds_rounding_ledgers.h"
#include "src/tally/tally_names.h"
#include "tests/fakes/fake_answer.h"
#include "tests/fakes/fake_state_file.h"
#include "tests/src/payables/payables_double.h"

namespace zorvane::payables {
namespace {

using fakes::FakeAnswer;

// The match is exact and case-sensitive, so an expected fragment must equal the request text byte
// for byte, XML escapes included.
bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// Names keep the order and spelling of the index, so comparing the result with a list also catches
// duplicates, extra ledgers and a changed order.
std::vector<std::string> ledger_names(const LedgerIndex& index) {
    std::vector<std::string> names;
    for (const LedgerRecord& ledger : index.ledgers) {
        names.push_back(ledger.name);
    }
    return names;
}

// join_or_conditions trims and lower-cases each name, drops repeats and joins what is left with OR
// in the order of first use. The result goes into the ledger and group requests as their filter.
TEST(PayableLookupLedgers, NamesBecomeOnePrefixConditionEach) {
    struct Case {
        std::vector<std::string> names;
        std::optional<std::string> formula;
    };
    // "Rent", " rent " and "RENT" all become rent and give one condition. A name with a quote
    // inside is cut before the first quote, so Say "Hi" gives the prefix "say " with its space
    // kept. A name that opens with a quote has no usable prefix, so its longest piece between
    // quotes is searched with CONTAINS: "A" "Longer" gives longer. Names left with nothing, such
    // as blanks, a bare pair of quotes or a control character, add no condition, and no condition
    // at all gives nullopt, not an empty formula.
    const Case cases[] = {
        {{"Rent", " rent ", "RENT"}, "$Name STARTING WITH \"rent\""},
        {{"Rent", "Cash"}, "$Name STARTING WITH \"rent\" OR $Name STARTING WITH \"cash\""},
        // Numeric references are decoded, named ones stay as written.
        {{"Caf&#233;", "A &amp; B"},
         "$Name STARTING WITH \"café\" OR $Name STARTING WITH \"a &amp; b\""},
        // A TDL string cannot hold a double quote: the name is read wider and picked after.
        {{"Say \"Hi\" "}, "$Name STARTING WITH \"say \""},
        {{"\"Rent\"", "rent"}, "$Name CONTAINS \"rent\" OR $Name STARTING WITH \"rent\""},
        {{"\"A\" \"Longer\"", "Sharma \"Bros\" & Co", "sharma traders"},
         "$Name CONTAINS \"longer\" OR $Name STARTING WITH \"sharma \" OR $Name STARTING WITH "
         "\"sharma traders\""},
        {{"ÄRGER", "ärger"}, "$Name STARTING WITH \"ärger\""},
        {{"", "   ", "\"\"", "\x04"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The message prints only the number of names, which narrows down the failing case, while
        // gtest itself prints both formulas.
        EXPECT_EQ(join_or_conditions(c.names), c.formula) << c.names.size();
    }
}

// The answer may be wider than the question: asking for rent also brings Rent Deposit and the
// group Rent Expenses. A caller must therefore still pick its ledger from the index by name and
// not take the first one.
TEST(PayableLookupLedgers, PrefixFiltersBringEveryLedgerAndGroupThatBeginsWithAName) {
    PayablesDouble tally;
    // The odd case and leading space of " SHARMA traders" check that names are normalised before
    // they reach the filter. The first list asks for ledgers, the second for groups.
    const auto index = find_ledgers_by_name(tally.connection("ACME Traders"), "ACME Traders",
                                            {"rent", " SHARMA traders"},
                                            {"rent", "Indirect Expenses"}, tally.harness.runtime);
    ASSERT_TRUE(index.has_value()) << index.error();
    EXPECT_EQ(ledger_names(*index),
              (std::vector<std::string>{"Rent", "Rent Deposit", "Sharma Traders"}));
    EXPECT_EQ(index->ledgers[0], (LedgerRecord{"Rent", "Indirect Expenses", "", false}));
    EXPECT_EQ(index->ledgers[2], (LedgerRecord{"Sharma Traders", "Sundry Creditors", "", true}));
    // Group names are stored lower-cased, so lookups in the set must use the normalised form. In
    // group_parents the key is normalised too, but the parent keeps its own spelling, as "Indirect
    // Expenses" shows two checks below.
    EXPECT_EQ(index->group_names,
              (std::unordered_set<std::string>{"rent expenses", "indirect expenses"}));
    // TallyPrime's "&#4; Primary" is no parent.
    EXPECT_FALSE(index->group_parents.contains("indirect expenses"));
    EXPECT_EQ(index->group_parents.at("rent expenses"), "Indirect Expenses");

    const auto requests = tally.request_texts();
    // The count is asserted, not just expected, because the checks below index into the vector and
    // would read past its end if a request were missing.
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_TRUE(contains(requests[0], "<ID>EntryLedgers</ID>")) << requests[0];
    EXPECT_TRUE(contains(requests[0], "<FETCH>Name, Parent, IsBillWiseOn, TaxType</FETCH>"));
    EXPECT_TRUE(contains(requests[0],
                         "$Name STARTING WITH \"rent\" OR $Name STARTING WITH "
                         "\"sharma traders\"</SYSTEM>"));
    EXPECT_TRUE(contains(requests[1], "<ID>EntryGroups</ID>")) << requests[1];
    EXPECT_TRUE(contains(requests[1], "<FETCH>Name, Parent</FETCH>"));
    // The parentheses pick the count constructor, giving two equal entries: one export for the
    // ledgers, then one for the groups.
    EXPECT_EQ(tally.calls(), (std::vector<std::string>(2, "export post_xml")));
    // An empty list here shows that the double recognised the requests sent, so the results above
    // come from its model.
    EXPECT_TRUE(tally.model.unanswered_requests().empty());
}

// Each of the two lists costs a request only when it yields a filter. The ledger request goes
// first, and its failure is returned at once instead of a half-filled index.
TEST(PayableLookupLedgers, EmptyListsAskNothingAndAFailedLedgerRequestEndsTheLookup) {
    PayablesDouble tally;
    // Both names are blank, so no filter can be built. The lookup succeeds with an empty index;
    // sending a request without a filter would ask for every ledger of the company.
    const auto nothing = find_ledgers_by_name(tally.connection(), "ACME Traders", {"", " "}, {},
                                              tally.harness.runtime);
    ASSERT_TRUE(nothing.has_value());
    EXPECT_TRUE(nothing->ledgers.empty());
    EXPECT_TRUE(nothing->group_names.empty());
    EXPECT_TRUE(tally.fake->requests().empty());

    const auto groups_only = find_ledgers_by_name(tally.connection(), "ACME Traders", {},
                                                  {"sundry creditors"}, tally.harness.runtime);
    ASSERT_TRUE(groups_only.has_value());
    EXPECT_TRUE(groups_only->group_names.contains("sundry creditors"));
    // The request log grows over the whole test: still nothing from the blank lookup, and one
    // group request from this one.
    ASSERT_EQ(tally.request_texts().size(), 1U);
    EXPECT_TRUE(contains(tally.request_texts()[0], "<ID>EntryGroups</ID>"));

    // A scripted answer is served ahead of the double's own model, so the next request fails even
    // though the model holds a ledger named Rent.
    tally.fake->script(FakeAnswer::text("gateway down", 500));
    const auto failed = find_ledgers_by_name(tally.connection(), "ACME Traders", {"Rent"},
                                             {"Indirect Expenses"}, tally.harness.runtime);
    ASSERT_FALSE(failed.has_value());
    EXPECT_FALSE(failed.error().empty());
    EXPECT_EQ(tally.request_texts().size(), 2U);  // no group request after the failure
}

// The flag's text is trimmed and compared without regard to case. An empty element and a missing
// one both read as off, as ledgers D and E show, so an incomplete answer does not turn bill-wise
// on.
TEST(PayableLookupLedgers, OnlyAYesInAnyCaseTurnsBillWiseOn) {
    const auto ledgers = masters::read_ledger_infos(
        "<LEDGER NAME=\"A\"><ISBILLWISEON> Yes </ISBILLWISEON></LEDGER>"
        "<LEDGER NAME=\"B\"><ISBILLWISEON>yEs</ISBILLWISEON></LEDGER>"
        "<LEDGER NAME=\"C\"><ISBILLWISEON>No</ISBILLWISEON></LEDGER>"
        "<LEDGER NAME=\"D\"><ISBILLWISEON></ISBILLWISEON></LEDGER>"
        "<LEDGER NAME=\"E\"><PARENT>Sundry Creditors</PARENT></LEDGER>");
    std::vector<bool> flags;
    for (const LedgerRecord& ledger : ledgers) {
        flags.push_back(ledger.is_bill_wise_on);
    }
    EXPECT_EQ(flags, (std::vector<bool>{true, true, false, false, false}));
}

// Names are decoded once on reading and escaped once on writing. Keeping the two in balance
// matters because an alteration addresses the ledger by its name, and a doubly escaped name would
// address a different one.
TEST(PayableLookupLedgers, NamesAreFullyDecodedSoTheyAreWrittenBackAsTallyHoldsThem) {
    // Decoding makes a single pass: in the second ledger "&amp;lt;" becomes "&lt;" and stops
    // there, not "<". References that cannot be resolved, such as "&#xZZ;" and "&bogus;", stay as
    // written instead of being dropped.
    const auto ledgers = masters::read_ledger_infos(
        "<LEDGER NAME=\"R&lt;S &gt; &quot;T&quot; &apos;U&apos; &amp; &#233;\"></LEDGER>"
        "<LEDGER NAME=\"Kept &amp;lt; &#xZZ; &bogus;\"></LEDGER>");
    ASSERT_EQ(ledgers.size(), 2U);
    EXPECT_EQ(ledgers[0].name, "R<S > \"T\" 'U' & é");
    EXPECT_EQ(ledgers[1].name, "Kept &lt; &#xZZ; &bogus;");

    PayablesDouble tally;
    const auto index =
        find_ledgers_by_name(tally.connection(), "ACME Traders",
                             {"r<s traders", "O'Brien \"Quoted\""}, {}, tally.harness.runtime);
    ASSERT_TRUE(index.has_value()) << index.error();
    // The name holding a quote is read by the text before it, and found.
    EXPECT_EQ(ledger_names(*index),
              (std::vector<std::string>{"R<S Traders", "O'Brien \"Quoted\" Traders"}));
    // The formula travels inside XML, so the "<" of the name must be escaped in it. The apostrophe
    // and quote of the other name need no such check here, as that name is cut before its quote.
    EXPECT_TRUE(contains(tally.request_texts()[0], "STARTING WITH \"r&lt;s traders\""))
        << tally.request_texts()[0];
}

// A ledger whose name holds double quotes is found by that name, never taken for missing
// (which would make the payable create a second ledger for the same party); of two names
// that differ only in letter case, the one asked for is used. Its TDS details and its open
// bills are read for it too.
TEST(PayableLookupLedgers, ANameHoldingDoubleQuotesIsFoundExactly) {
    auto companies = payables_companies();
    // The counter is raised before each use, so the three ledgers get 901, 902 and 903, and their
    // bills are named INV-901 to INV-903. A bill name in the results thus tells which ledger was
    // read.
    std::int64_t master_id = 900;
    for (const std::string name : {"Sharma \"Bros\" & Co", "SHARMA \"BROS\" & CO", "\"Quoted\" First"}) {
        fakes::FakeMaster ledger{name, "Sundry Creditors", ++master_id, 1};
        ledger.fields["TDSRATENAME"] = "Payment to Contractors";
        // The two Sharma ledgers share rate 1 and the quoted one has 2, so the rate tells the
        // Sharma pair from the third ledger, while only the bills tell the pair apart.
        ledger.fields["RATEOFTAXCALCULATION"] = name.starts_with('S') ? "1" : "2";
        ledger.bills.push_back(fakes::FakeBill{"INV-" + std::to_string(master_id), "20240401", "-100.00"});
        companies.at(0).ledgers.push_back(std::move(ledger));
    }
    masters::MastersFakeTally tally(std::move(companies));
    struct Case {
        std::string asked;
        std::optional<std::string> found;
        std::optional<double> tds_rate;
        std::vector<std::string> bills;
    };
    // An exact spelling wins over one that differs in case. The all lower-case name matches
    // neither Sharma ledger exactly and gets the first of them, INV-901. The last case leaves the
    // quotes out and finds nothing: quotes are part of the name when ledgers are matched.
    const Case cases[] = {
        {"Sharma \"Bros\" & Co", "Sharma \"Bros\" & Co", 1.0, {"INV-901"}},
        {"SHARMA \"BROS\" & CO", "SHARMA \"BROS\" & CO", 1.0, {"INV-902"}},
        {"sharma \"bros\" & co", "Sharma \"Bros\" & Co", 1.0, {"INV-901"}},
        {"\"Quoted\" First", "\"Quoted\" First", 2.0, {"INV-903"}},
        {"Sharma Bros & Co", std::nullopt, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        const auto index = find_ledgers_by_name(tally.connection(), "ACME Traders", {c.asked}, {},
                                                tally.harness.runtime);
        ASSERT_TRUE(index.has_value()) << index.error();
        // The filter "sharma " brings both Sharma ledgers, so the choice between them is made
        // here, on the client side. The pointer refers into index->ledgers and is valid only while
        // the index lives.
        const LedgerRecord* found = tally::find_by_normalized_name(index->ledgers, c.asked);
        EXPECT_EQ(found ? std::optional(found->name) : std::nullopt, c.found);

        const auto tds = fetch_tds_ledger(tally.connection(), "ACME Traders", c.asked, tally.harness.runtime);
        ASSERT_TRUE(tds.has_value()) << tds.error();
        // The result has two layers: the outer one tells whether the request worked, the inner one
        // whether a ledger with TDS details was found. A missing ledger is a success with an empty
        // inner value.
        EXPECT_EQ(*tds ? std::optional((*tds)->rate) : std::nullopt, c.tds_rate);

        const auto bills = masters::fetch_open_bills(tally.connection(), "ACME Traders", c.asked,
                                                     tally.harness.runtime);
        // A ledger that does not exist gives an empty list of bills and no error, which the last
        // case relies on.
        ASSERT_TRUE(bills.has_value()) << bills.error();
        std::vector<std::string> names;
        for (const auto& bill : *bills) {
            names.push_back(bill.name);
        }
        EXPECT_EQ(names, c.bills);
    }
}

// The forms are GSTIN with state, GSTIN alone, state alone and neither. A GSTIN decides between
// Regular and Unregistered/Consumer; a state adds the country and mailing details, and the state
// and place of supply inside the registration. A blank string counts as absent, just like nullopt.
TEST(PayableLookupLedgers, SupplierLedgerInItsFourForms) {
    const std::string head = "<PARENT>Sundry Creditors</PARENT><ISBILLWISEON>Yes</ISBILLWISEON>";
    EXPECT_EQ(supplier_ledger_xml("Initech & Co", " 29AAACI1234A1Z1 ", " Karnataka "),
              head +
                  "<COUNTRYOFRESIDENCE>India</COUNTRYOFRESIDENCE><LEDMAILINGDETAILS.LIST>"
                  "<APPLICABLEFROM>20170701</APPLICABLEFROM><MAILINGNAME>Initech &amp; Co"
                  "</MAILINGNAME><STATE>Karnataka</STATE><COUNTRY>India</COUNTRY>"
                  "</LEDMAILINGDETAILS.LIST><PARTYGSTIN>29AAACI1234A1Z1</PARTYGSTIN>"
                  "<GSTREGISTRATIONTYPE>Regular</GSTREGISTRATIONTYPE><LEDGSTREGDETAILS.LIST>"
                  "<APPLICABLEFROM>20170701</APPLICABLEFROM><GSTREGISTRATIONTYPE>Regular"
                  "</GSTREGISTRATIONTYPE><STATE>Karnataka</STATE><PLACEOFSUPPLY>Karnataka"
                  "</PLACEOFSUPPLY><GSTIN>29AAACI1234A1Z1</GSTIN></LEDGSTREGDETAILS.LIST>");
    EXPECT_EQ(supplier_ledger_xml("Initech", "29AAACI1234A1Z1", "  "),
              head +
                  "<PARTYGSTIN>29AAACI1234A1Z1</PARTYGSTIN><GSTREGISTRATIONTYPE>Regular"
                  "</GSTREGISTRATIONTYPE><LEDGSTREGDETAILS.LIST><APPLICABLEFROM>20170701"
                  "</APPLICABLEFROM><GSTREGISTRATIONTYPE>Regular</GSTREGISTRATIONTYPE>"
                  "<GSTIN>29AAACI1234A1Z1</GSTIN></LEDGSTREGDETAILS.LIST>");
    // GSTIN and state are trimmed, but the mailing name is not: " R<S " keeps both spaces and is
    // only escaped. The exact comparison also fixes the order of the elements.
    EXPECT_EQ(supplier_ledger_xml(" R<S ", std::nullopt, "Tamil <Nadu>"),
              head +
                  "<COUNTRYOFRESIDENCE>India</COUNTRYOFRESIDENCE><LEDMAILINGDETAILS.LIST>"
                  "<APPLICABLEFROM>20170701</APPLICABLEFROM><MAILINGNAME> R&lt;S </MAILINGNAME>"
                  "<STATE>Tamil &lt;Nadu&gt;</STATE><COUNTRY>India</COUNTRY>"
                  "</LEDMAILINGDETAILS.LIST><GSTREGISTRATIONTYPE>Unregistered/Consumer"
                  "</GSTREGISTRATIONTYPE><LEDGSTREGDETAILS.LIST><APPLICABLEFROM>20170701"
                  "</APPLICABLEFROM><GSTREGISTRATIONTYPE>Unregistered/Consumer"
                  "</GSTREGISTRATIONTYPE><STATE>Tamil &lt;Nadu&gt;</STATE><PLACEOFSUPPLY>"
                  "Tamil &lt;Nadu&gt;</PLACEOFSUPPLY></LEDGSTREGDETAILS.LIST>");
    EXPECT_EQ(supplier_ledger_xml("Plain", " ", std::nullopt),
              head +
                  "<GSTREGISTRATIONTYPE>Unregistered/Consumer</GSTREGISTRATIONTYPE>"
                  "<LEDGSTREGDETAILS.LIST><APPLICABLEFROM>20170701</APPLICABLEFROM>"
                  "<GSTREGISTRATIONTYPE>Unregistered/Consumer</GSTREGISTRATIONTYPE>"
                  "</LEDGSTREGDETAILS.LIST>");
}

// The same details pass through all steps: built as XML, imported, kept by the double, fetched as
// GST details and saved to its state file. A mismatch between the writer and the reader of the
// supplier's fields shows up here.
TEST(PayableLookupLedgers, ACreatedSupplierKeepsItsDetailsInTheDouble) {
    PayablesDouble tally;
    const auto created = masters::import_masters(
        tally.connection(), "ACME Traders",
        masters::ledger_master_xml(
            "Wayne <Enterprises>", "Create",
            supplier_ledger_xml("Wayne <Enterprises>", "27AAACW1234D1Z7", "Maharashtra")),
        "Could not create Wayne <Enterprises>", tally.harness.runtime);
    ASSERT_TRUE(created.has_value()) << created.error();
    const fakes::FakeMaster ledger = tally.ledger("Wayne <Enterprises>");
    EXPECT_EQ(ledger.parent, "Sundry Creditors");
    EXPECT_EQ(ledger.fields.at("ISBILLWISEON"), "Yes");
    EXPECT_EQ(ledger.fields.at("PARTYGSTIN"), "27AAACW1234D1Z7");

    // No fallback state is passed, so the Maharashtra expected below can only come from the
    // ledger's own stored details.
    const auto details =
        fetch_supplier_gst_details(tally.connection(), "ACME Traders", "Wayne <Enterprises>",
                                   std::nullopt, tally.harness.runtime);
    ASSERT_TRUE(details.has_value()) << details.error();
    EXPECT_EQ(details->registration_type, "Regular");
    EXPECT_EQ(details->state, "Maharashtra");
    EXPECT_EQ(details->gstin, "27AAACW1234D1Z7");
    EXPECT_EQ(details->mailing_name, "Wayne <Enterprises>");

    // The double's state file keeps the created ledger's details and reads back the same.
    const std::string state = fakes::fake_companies_json(tally.model.companies());
    const auto reloaded = fakes::load_fake_companies(state);
    ASSERT_TRUE(reloaded.has_value()) << reloaded.error();
    // Comparing the two serialised texts covers each field that the state file writes, without
    // listing them. It cannot notice a field that the writer leaves out, which is why the
    // registration details are looked for separately below.
    EXPECT_EQ(fakes::fake_companies_json(*reloaded), state);
    EXPECT_NE(state.find("27AAACW1234D1Z7</GSTIN></LEDGSTREGDETAILS.LIST>"), std::string::npos);
}

// The switch is an Alter import followed by an export that reads the ledger again. Success is
// reported only when the read-back shows the wanted value, so the order import, export is part of
// what is checked.
TEST(PayableLookupLedgers, BillWiseSwitchedAndReadBack) {
    PayablesDouble tally;
    // Turned on, with the parent sent back as it was.
    ASSERT_TRUE(set_ledger_billwise(tally.connection("Other Co"), "ACME Traders",
                                    {"Initech Supplies", "Sundry Creditors", "", false}, true,
                                    tally.harness.runtime)
                    .has_value());
    EXPECT_EQ(tally.ledger("Initech Supplies").fields.at("ISBILLWISEON"), "Yes");
    auto requests = tally.request_texts();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_TRUE(contains(requests[0],
                         "<LEDGER NAME=\"Initech Supplies\" ACTION=\"Alter\">"
                         "<NAME.LIST><NAME>Initech Supplies</NAME></NAME.LIST>"
                         "<PARENT>Sundry Creditors</PARENT>"
                         "<ISBILLWISEON>Yes</ISBILLWISEON></LEDGER>"))
        << requests[0];
    // The payable's company, not the connection's configured one, is asked.
    for (const std::string& request : requests) {
        EXPECT_TRUE(contains(request, "<SVCURRENTCOMPANY>ACME Traders</SVCURRENTCOMPANY>"));
    }
    EXPECT_EQ(tally.calls(), (std::vector<std::string>{"import post_xml", "export post_xml"}));

    // Turned off again.
    ASSERT_TRUE(set_ledger_billwise(tally.connection(), "ACME Traders",
                                    {"Sharma Traders", "Sundry Creditors", "", true}, false,
                                    tally.harness.runtime)
                    .has_value());
    EXPECT_EQ(tally.ledger("Sharma Traders").fields.at("ISBILLWISEON"), "No");
    EXPECT_TRUE(tally.model.unanswered_requests().empty());
}

// When the record has no parent, the PARENT element is left out entirely instead of being sent
// empty, and the ledger stays under Sundry Creditors.
TEST(PayableLookupLedgers, ALedgerNamedWithAnAngleAndNoParentKeepsItsGroup) {
    PayablesDouble tally;
    const auto index = find_ledgers_by_name(tally.connection(), "ACME Traders", {"R<S Traders"}, {},
                                            tally.harness.runtime);
    ASSERT_TRUE(index.has_value());
    ASSERT_EQ(index->ledgers.size(), 1U);
    LedgerRecord ledger = index->ledgers.front();
    // Clearing the parent imitates a record read without one; the name keeps the decoded form that
    // the lookup returned.
    ledger.parent.clear();
    ASSERT_TRUE(
        set_ledger_billwise(tally.connection(), "ACME Traders", ledger, true, tally.harness.runtime)
            .has_value());
    // Index 0 is the lookup that found the ledger, index 1 the alteration, and the read-back comes
    // after it.
    const std::string alter = tally.request_texts()[1];
    EXPECT_TRUE(contains(alter,
                         "<LEDGER NAME=\"R&lt;S Traders\" ACTION=\"Alter\"><NAME.LIST>"
                         "<NAME>R&lt;S Traders</NAME></NAME.LIST>"
                         "<ISBILLWISEON>Yes</ISBILLWISEON></LEDGER>"))
        << alter;
    EXPECT_FALSE(contains(alter, "<PARENT>"));
    EXPECT_EQ(tally.ledger("R<S Traders").fields.at("ISBILLWISEON"), "Yes");
    EXPECT_EQ(tally.ledger("R<S Traders").parent, "Sundry Creditors");
}

// The three blocks cover an import refused outright, one accepted without effect, and one accepted
// for a ledger that cannot be read back. Each must come out as an error naming the ledger, so a
// caller does not go on as if the switch had worked.
TEST(PayableLookupLedgers, ARefusedOrUnappliedSwitchSaysSo) {
    {
        PayablesDouble tally({.master_import = fakes::MasterImportMode::reject});
        const auto refused = set_ledger_billwise(
            tally.connection(), "ACME Traders", {"Initech Supplies", "Sundry Creditors", "", false},
            true, tally.harness.runtime);
        ASSERT_FALSE(refused.has_value());
        EXPECT_TRUE(refused.error().starts_with("Could not change bill-wise on Initech Supplies: "))
            << refused.error();
        EXPECT_EQ(tally.request_texts().size(), 1U);  // no read-back after a refusal
    }
    {
        // In this mode the import reports success but the flag stays as it was, so only the
        // read-back can reveal it. Both directions are tried because the message names the state
        // the ledger still shows: off after asking for on, on after asking for off.
        PayablesDouble tally({.master_import = fakes::MasterImportMode::keep_bill_wise});
        const auto unchanged = set_ledger_billwise(
            tally.connection(), "ACME Traders", {"Initech Supplies", "Sundry Creditors", "", false},
            true, tally.harness.runtime);
        ASSERT_FALSE(unchanged.has_value());
        EXPECT_EQ(unchanged.error(),
                  "Tally accepted the change but Initech Supplies still shows bill-wise off");
        const auto still_on = set_ledger_billwise(tally.connection(), "ACME Traders",
                                                  {"Sharma Traders", "Sundry Creditors", "", true},
                                                  false, tally.harness.runtime);
        ASSERT_FALSE(still_on.has_value());
        EXPECT_EQ(still_on.error(),
                  "Tally accepted the change but Sharma Traders still shows bill-wise on");
    }
    {
        // A ledger the read-back does not find counts as unchanged.
        PayablesDouble tally;
        // Only the import answer is scripted, claiming one altered ledger. The read-back then goes
        // to the double's model, which has no Gone Traders, and the message gives the opposite of
        // the wanted state.
        tally.fake->script(FakeAnswer::text(
            "<ENVELOPE><HEADER><VERSION>1</VERSION><STATUS>1</STATUS></HEADER><BODY><DATA>"
            "<IMPORTRESULT><CREATED>0</CREATED><ALTERED>1</ALTERED></IMPORTRESULT></DATA></BODY>"
            "</ENVELOPE>"));
        const auto missing =
            set_ledger_billwise(tally.connection(), "ACME Traders", {"Gone Traders", "", "", false},
                                true, tally.harness.runtime);
        ASSERT_FALSE(missing.has_value());
        EXPECT_EQ(missing.error(),
                  "Tally accepted the change but Gone Traders still shows bill-wise off");
    }
}

// Two requests feed one result: the ledger's own export gives the supplier's data, and the
// company's state gives the place of supply. That is why Tamil Nadu and Karnataka stand side by
// side. The fallback Goa is not used, since the ledger has a state of its own.
TEST(PayableLookupGstProfiles, TheSupplierTakesItsLastRegistrationAndMailingEntry) {
    PayablesDouble tally;
    const auto details =
        fetch_supplier_gst_details(tally.connection("Other Co"), "ACME Traders", "Initech Supplies",
                                   "Goa", tally.harness.runtime);
    ASSERT_TRUE(details.has_value()) << details.error();
    EXPECT_EQ(*details, (SupplierGstDetails{{"12 M.G. Road", "Bengaluru"},
                                            "Composition",
                                            "Tamil Nadu",
                                            "Karnataka",
                                            "33AAACI1234A1Z9",
                                            "Initech Supplies Pvt Ltd",
                                            "560001",
                                            "AAACI1234A"}));
    const auto requests = tally.request_texts();
    ASSERT_EQ(requests.size(), 2U);
    // The whole request is compared, so adding, dropping or reordering a fetched field must be
    // matched here. The ledger is addressed by name in the ID, without a filter formula.
    EXPECT_EQ(requests[0],
              "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST>"
              "<TYPE>Object</TYPE><SUBTYPE>Ledger</SUBTYPE><ID TYPE=\"Name\">Initech Supplies</ID>"
              "</HEADER><BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML"
              "</SVEXPORTFORMAT><SVCURRENTCOMPANY>ACME Traders</SVCURRENTCOMPANY>"
              "</STATICVARIABLES><FETCHLIST><FETCH>Name</FETCH><FETCH>GSTRegistrationType</FETCH>"
              "<FETCH>LedMailingDetails</FETCH><FETCH>LedGSTRegDetails</FETCH>"
              "<FETCH>PartyGSTIN</FETCH><FETCH>IncomeTaxNumber</FETCH></FETCHLIST></DESC></BODY>"
              "</ENVELOPE>");
    EXPECT_TRUE(contains(requests[1], "<ID>PayableCompanyState</ID>"));
    EXPECT_TRUE(tally.model.unanswered_requests().empty());
}

TEST(PayableLookupGstProfiles, FallbacksOfASupplierWithoutDetails) {
    PayablesDouble tally;
    struct Case {
        std::string ledger;
        std::optional<std::string_view> fallback;
        SupplierGstDetails expected;
    };
    // The fallback is trimmed and fills only the supplier's state; blank and nullopt both leave it
    // empty. Karnataka appears in each row because it comes from the company. An unknown ledger is
    // no error: it gives the same empty details as a ledger that has none.
    const Case cases[] = {
        {"Sharma Traders", "  Goa  ", {{}, {}, "Goa", "Karnataka", {}, {}, {}, {}}},
        {"Sharma Traders", "   ", {{}, {}, {}, "Karnataka", {}, {}, {}, {}}},
        {"Sharma Traders", std::nullopt, {{}, {}, {}, "Karnataka", {}, {}, {}, {}}},
        // Registration type and GSTIN from the ledger itself.
        {"Globex Gstin Only",
         "Delhi",
         {{}, "Regular", "Delhi", "Karnataka", "07AAACG1234C1Z2", {}, {}, {}}},
        {"No Such Ledger", std::nullopt, {{}, {}, {}, "Karnataka", {}, {}, {}, {}}},
    };
    for (const Case& c : cases) {
        // The company is asked for in lower case, and its state must still be found in the answer.
        const auto details = fetch_supplier_gst_details(
            tally.connection(), "acme traders", c.ledger, c.fallback, tally.harness.runtime);
        ASSERT_TRUE(details.has_value()) << details.error();
        EXPECT_EQ(*details, c.expected) << c.ledger << " / " << c.fallback.value_or("(none)");
    }
}

TEST(PayableLookupGstProfiles, ReadersOfTheSupplierAnswer) {
    // An empty STATE in the registration gives way to the mailing details' state; the address
    // list with attributes is preferred.
    PayablesDouble tally;
    // Scripted answers are used up in order, so the supplier's must be queued before the
    // company's.
    tally.fake->script(FakeAnswer::text(
        "<ENVELOPE><BODY><DATA><TALLYMESSAGE><LEDGER NAME=\"X\">"
        "<LEDMAILINGDETAILS.LIST><ADDRESS.LIST><ADDRESS>Plain list</ADDRESS></ADDRESS.LIST>"
        "<ADDRESS.LIST TYPE=\"String\"><ADDRESS> A &amp; B </ADDRESS><ADDRESS> </ADDRESS>"
        "</ADDRESS.LIST><STATE> Goa </STATE></LEDMAILINGDETAILS.LIST>"
        "<LEDGSTREGDETAILS.LIST><STATE></STATE><GSTREGISTRATIONTYPE>Regular"
        "</GSTREGISTRATIONTYPE></LEDGSTREGDETAILS.LIST></LEDGER></TALLYMESSAGE></DATA></BODY>"
        "</ENVELOPE>"));
    tally.fake->script(FakeAnswer::text("<ENVELOPE></ENVELOPE>"));
    const auto details = fetch_supplier_gst_details(tally.connection(), "ACME Traders", "X",
                                                    "Kerala", tally.harness.runtime);
    ASSERT_TRUE(details.has_value()) << details.error();
    // The entry is trimmed and decoded to "A & B", and the blank second line is dropped. "Plain
    // list" is ignored although it comes first, because only one address list is used.
    EXPECT_EQ(details->address_lines, (std::vector<std::string>{"A & B"}));
    EXPECT_EQ(details->state, "Goa");
    EXPECT_EQ(details->registration_type, "Regular");
    // The company answer holds no company, so the place of supply stays empty. It is not filled
    // from the supplier's state or from the fallback Kerala.
    EXPECT_EQ(details->place_of_supply, std::nullopt);

    const std::vector<std::string_view> companies = {"<COMPANY NAME=\"ACME TRADERS\">1</COMPANY>",
                                                     "<COMPANY NAME=\"Beta\">2</COMPANY>"};
    // Names are matched trimmed and without regard to case. A blank name means no preference and
    // gives the first element, while an unknown name gives nothing, so another company is not
    // taken by mistake. An empty list gives nothing even for a blank name.
    EXPECT_EQ(find_element_by_name_attr(companies, " acme traders "), companies[0]);
    EXPECT_EQ(find_element_by_name_attr(companies, "  "), companies[0]);
    EXPECT_EQ(find_element_by_name_attr(companies, "Gamma"), std::nullopt);
    EXPECT_EQ(find_element_by_name_attr({}, ""), std::nullopt);

    EXPECT_EQ(collect_address_lines({"<ADDRESS>12 Road</ADDRESS>", "<ADDRESS></ADDRESS>",
                                     "<ADDRESS>  City  </ADDRESS>", "<OTHER>x</OTHER>"}),
              (std::vector<std::string>{"12 Road", "City"}));

    // Codes are trimmed and compared in any case. SGST and UTGST share one head, and a code
    // outside the four, such as cess, has none.
    const std::pair<std::string_view, std::optional<std::string_view>> heads[] = {
        {" CGST ", "Central Tax"},  {"sgst", "State Tax"},  {"UTGST", "State Tax"},
        {"Igst", "Integrated Tax"}, {"cess", std::nullopt}, {"", std::nullopt}};
    for (const auto& [code, head] : heads) {
        EXPECT_EQ(is_gst_head_name(code), head) << code;
    }
}

// The company export comes first because its state decides which tax unit is used from the second
// answer. Here the unit for Karnataka supplies the GSTIN.
TEST(PayableLookupGstProfiles, TheCompanyTakesTheTaxUnitOfItsOwnState) {
    PayablesDouble tally;
    const auto profile = fetch_company_gst_profile(tally.connection("Other Co"), "acme traders",
                                                   tally.harness.runtime);
    ASSERT_TRUE(profile.has_value()) << profile.error();
    EXPECT_EQ(*profile, (CompanyGstProfile{"ACME Traders Private Limited", "29AAACA1234B1Z5",
                                           "560001", "Karnataka", "India", "AAACA1234B"}));
    const auto requests = tally.request_texts();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_TRUE(contains(requests[0], "<ID>PayableBuyer</ID>"));
    EXPECT_TRUE(contains(requests[1], "<ID>PayableBuyerGst</ID>"));
    EXPECT_TRUE(contains(requests[1], "<TYPE>TaxUnit</TYPE>"));
    EXPECT_TRUE(contains(requests[1], ">NOT $$IsEmpty:$GSTRegNumber</SYSTEM>"));
    EXPECT_TRUE(tally.model.unanswered_requests().empty());

    // No formal name and no state: the NAME attribute and the first unit.
    tally.fake->script(FakeAnswer::text(
        "<ENVELOPE><COMPANY NAME=\" Stateless Co \"><PINCODE> </PINCODE></COMPANY></ENVELOPE>"));
    // With no state to compare, the first unit is used and gives 27X, not 29Y. Its state name Goa
    // is not copied into the profile: only the GSTIN comes from the unit here, and the blank
    // pincode is read as absent.
    tally.fake->script(FakeAnswer::text(
        "<ENVELOPE><TAXUNIT NAME=\"A\"><GSTREGNUMBER>27X</GSTREGNUMBER><STATENAME>Goa"
        "</STATENAME></TAXUNIT><TAXUNIT NAME=\"B\"><GSTREGNUMBER>29Y</GSTREGNUMBER></TAXUNIT>"
        "</ENVELOPE>"));
    // The empty company name accepts the first company in the answer.
    const auto stateless = fetch_company_gst_profile(tally.connection(), "", tally.harness.runtime);
    ASSERT_TRUE(stateless.has_value());
    EXPECT_EQ(*stateless, (CompanyGstProfile{"Stateless Co", "27X", {}, {}, {}, {}}));

    // The tax units are asked for even when the company is not in the answer, and a failure
    // of either export is the fetch's failure.
    tally.fake->script(FakeAnswer::text("<ENVELOPE></ENVELOPE>"));
    tally.fake->script(FakeAnswer::text("down", 503));
    const auto failed =
        fetch_company_gst_profile(tally.connection(), "Nobody", tally.harness.runtime);
    ASSERT_FALSE(failed.has_value());
    // Three fetches of two requests each make six. The last pair shows that an empty company
    // answer did not stop the second request, whose 503 then became the error.
    EXPECT_EQ(tally.request_texts().size(), 6U);
}

// A result needs both a nature of payment and a rate. The rate may come from a percentage in the
// ledger's name, as 10% does in the second-last success, but the nature has no such substitute, so
// "TDS Without Nature 2%" gives nothing. A percentage in the asked name is no help either when no
// such ledger exists.
TEST(PayableLookupTdsRounding, TdsRateFromTheLedgerOrItsName) {
    PayablesDouble tally;
    struct Case {
        std::string ledger;
        std::optional<TdsLedgerInfo> expected;
    };
    const Case cases[] = {
        {"TDS on Contracts", TdsLedgerInfo{"Payment to Contractors", 2.0}},
        {"TDS \"on\" Contracts", TdsLedgerInfo{"Payment to Contractors", 2.0}},
        {"tds professional 10%", TdsLedgerInfo{"Fees for Professional Services", 10.0}},
        {"TDS Without Rate", std::nullopt},
        {"TDS Without Nature 2%", std::nullopt},
        {"No Such TDS 5%", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto info =
            fetch_tds_ledger(tally.connection(), "ACME Traders", c.ledger, tally.harness.runtime);
        ASSERT_TRUE(info.has_value()) << info.error();
        EXPECT_EQ(*info, c.expected) << c.ledger;
    }
    const auto requests = tally.request_texts();
    // A name without quotes is asked for by equality in the caller's spelling, so this request
    // brings one ledger and not everything that starts with the name.
    EXPECT_TRUE(contains(requests[0],
                         "<SYSTEM TYPE=\"Formulae\" NAME=\"PayableTdsLedgerFilter\">"
                         "$Name = \"TDS on Contracts\"</SYSTEM>"))
        << requests[0];
    // A name holding quotes is read wider, and without a ledger holding them the one named
    // without them is taken.
    EXPECT_TRUE(contains(requests[1], "$Name STARTING WITH \"TDS \"</SYSTEM>")) << requests[1];
    EXPECT_TRUE(contains(requests[0], "<FETCH>Name, TDSRateName, RateOfTaxCalculation</FETCH>"));
    EXPECT_TRUE(tally.model.unanswered_requests().empty());
}

// One request covers all names, and the rows are keyed by normalised ledger name. The prefix input
// cgst also brings the 2.5% ledger, which gets its own row. Input IGST is asked for but matches no
// ledger, so it simply has no row, and a caller must allow for a missing key.
TEST(PayableLookupTdsRounding, RoundingOfEveryLedgerThatBeginsWithAName) {
    PayablesDouble tally;
    const auto rows = fetch_rounding_ledgers(
        tally.connection(), "ACME Traders",
        {"Input CGST", " Input SGST ", "", "Input IGST", "Round Off"}, tally.harness.runtime);
    ASSERT_TRUE(rows.has_value()) << rows.error();
    // The method text is kept as received, so "&#4; Not Applicable" is stored undecoded and must
    // be compared in that form. The number beside it is the rounding limit.
    EXPECT_EQ(*rows, (RoundingLedgerMap{{"input cgst", {"&#4; Not Applicable", 0.0}},
                                        {"input cgst 2.5%", {"Normal Rounding", 1.0}},
                                        {"input sgst", {"Upward Rounding", 0.0}},
                                        {"round off", {"Normal Rounding", 0.5}}}));
    const auto requests = tally.request_texts();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_TRUE(
        contains(requests[0],
                 ">$Name STARTING WITH \"input cgst\" OR $Name STARTING WITH \"input sgst\" "
                 "OR $Name STARTING WITH \"input igst\" OR $Name STARTING WITH "
                 "\"round off\"</SYSTEM>"))
        << requests[0];

    // Blank names leave no filter, so the result is an empty map and the request count stays at
    // one.
    const auto none = fetch_rounding_ledgers(tally.connection(), "ACME Traders", {"", "  "},
                                             tally.harness.runtime);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(tally.request_texts().size(), 1U);

    // This builder returns one condition for each name, not yet joined, and removes double quotes
    // from the name: Say "Hi" becomes say hi. join_or_conditions differs, as it cuts such a name
    // at the quote.
    EXPECT_EQ(build_name_prefix_filters({"Say \"Hi\"", "ROUND"}),
              (std::vector<std::string>{"$Name STARTING WITH \"say hi\"",
                                        "$Name STARTING WITH \"round\""}));
    RoundingLedgerMap rows_read;
    for (const std::string_view element :
         {"<LEDGER><ROUNDINGMETHOD>Normal</ROUNDINGMETHOD></LEDGER>",
          "<LEDGER NAME=\"A\"><ROUNDINGMETHOD>Normal</ROUNDINGMETHOD></LEDGER>",
          "<LEDGER NAME=\" a \"><ROUNDINGMETHOD>Upward</ROUNDINGMETHOD>"
          "<ROUNDINGLIMIT> 2 </ROUNDINGLIMIT></LEDGER>"}) {
        // The map is moved in and the extended one assigned back, so rows add up over the loop.
        // The first element has no name and is skipped. "A" is stored under a with a limit of 0,
        // then " a " normalises to the same key and replaces it, leaving Upward with 2.
        rows_read = next_rounding_row(std::move(rows_read), element);
    }
    EXPECT_EQ(rows_read, (RoundingLedgerMap{{"a", {"Upward", 2.0}}}));
}

// The number must touch the percent sign, so "10 %" has none. The first match wins, giving 5 for
// "First 5% then 7%". Zero counts as no rate, a minus sign is not part of the number, and "1.2.3%"
// is rejected as a whole instead of being read as 2.3.
TEST(PayableLookupTdsRounding, PercentValuesWrittenInNames) {
    const std::pair<std::string_view, std::optional<double>> cases[] = {
        {"GST 18%", 18.0},
        {"CGST 2.5% Input", 2.5},
        {"TDS 10 %", std::nullopt},
        {"Zero 0%", std::nullopt},
        {"No percent", std::nullopt},
        {"First 5% then 7%", 5.0},
        {"Minus -3%", 3.0},
        {".5%", 0.5},
        {"1.2.3%", std::nullopt},
        {"%", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, value] : cases) {
        // Exact comparison of doubles works here because the expected values, such as 2.5 and 0.5,
        // have exact binary forms; a case like 0.1% would depend on how the text is converted.
        EXPECT_EQ(parse_percent_value(text), value) << text;
    }
}

}  // namespace
}  // namespace zorvane::payables
