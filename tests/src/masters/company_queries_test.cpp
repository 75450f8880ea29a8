/*
 * Checks how questions about companies are put to TallyPrime and how its answers are read. Some
 * tests work on text alone: they build a request envelope, or hand an XML answer straight to the
 * readers of company names and of a company's identity. The others run the blocking queries
 * against a double, or against a port where nobody listens, and compare the value or the error
 * text. The harness behind those queries records the requests made, so the tests can also check
 * their order, number and timeouts.
 */
#include "src/masters/company_queries.h"

#include <gtest/gtest.h>

#include "tests/src/masters/masters_fake_tally.h"
#include "tests/support/closed_port.h"

namespace zorvane::masters {
namespace {

// The id goes into both an element and an attribute, and its quote is escaped in both places. The
// comma in the fetch list is kept as it is, because it separates field names.
TEST(CompanyQueries, FetchCollectionEnvelopeEscapesEachPartByItsPlace) {
    EXPECT_EQ(build_fetch_collection_request("A&B <1>", "Id\"Q", "Le&dger", "Name, <Parent>"),
              "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST>"
              "<TYPE>Collection</TYPE><ID>Id&quot;Q</ID></HEADER><BODY><DESC><STATICVARIABLES>"
              "<SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT>"
              "<SVCURRENTCOMPANY>A&amp;B &lt;1&gt;</SVCURRENTCOMPANY></STATICVARIABLES><TDL>"
              "<TDLMESSAGE><COLLECTION NAME=\"Id&quot;Q\"><TYPE>Le&amp;dger</TYPE>"
              "<FETCH>Name, &lt;Parent&gt;</FETCH></COLLECTION></TDLMESSAGE></TDL></DESC></BODY>"
              "</ENVELOPE>");
}

// The queries run in a fixed order because the list of recorded calls near the end is compared as
// a whole. Adding or moving a query means changing that list too.
TEST(CompanyQueries, AgainstTheDouble) {
    MastersFakeTally tally;
    auto& runtime = tally.harness.runtime;

    const auto reachable = tally_test_connection_blocking(tally.connection(), runtime);
    ASSERT_TRUE(reachable.has_value()) << reachable.error();
    EXPECT_TRUE(*reachable);

    const auto names = tally_list_companies_blocking(tally.connection(), runtime);
    ASSERT_TRUE(names.has_value()) << names.error();
    EXPECT_EQ(*names, std::vector<std::string>{"ACME Traders"});

    const auto details = tally_get_company_details_blocking(tally.connection("ACME Traders"), runtime);
    ASSERT_TRUE(details.has_value()) << details.error();
    ASSERT_TRUE(details->has_value());
    EXPECT_EQ((*details)->name, "ACME Traders");
    EXPECT_EQ((*details)->currency_name, "₹");
    EXPECT_EQ((*details)->currency_label, "INR");
    EXPECT_EQ((*details)->books_from, "20240401");
    EXPECT_EQ((*details)->is_gst_on, true);

    // The company is asked for in lower case and still found. Its books-from date, 20240401 in the
    // details above, comes back with dashes.
    const auto identity =
        tally_get_company_identity_blocking(tally.connection("acme traders"), "acme traders", runtime);
    ASSERT_TRUE(identity.has_value()) << identity.error();
    EXPECT_EQ(*identity, (CompanyIdentity{"5f2c1a7e-0000-4000-8000-acme00000001", "2024-04-01"}));

    // One request for details makes two calls, since the currency label has to be looked up among
    // the company's currencies.
    EXPECT_EQ(tally.calls(), (std::vector<std::string>{
                                 "tally_test_connection test_connection",
                                 "tally_list_companies post_xml",
                                 "tally_get_company_details get_company_details",
                                 "tally_get_company_details get_currencies",
                                 "company_details post_xml"}));
    // The last entry is the identity query, which is given 120 seconds. The connection test, the
    // first entry, gets 30.
    EXPECT_EQ(tally.harness.entries.back().timeout_ms, 120000);
    EXPECT_EQ(tally.harness.entries.front().timeout_ms, 30000);
    EXPECT_TRUE(tally.model.unanswered_requests().empty());
}

TEST(CompanyQueries, AnUnreachableTallyIsTheErrorsDisplayText) {
    tally::Harness harness;
    // Nobody listens on this port, so the connection is refused.
    const tally::TallyConnection down{"127.0.0.1", testing::closed_loopback_port(), "ACME Traders"};
    // A client operation goes through the capture relay, which answers a refused connection
    // with its 502; an envelope of our own goes straight to TallyPrime.
    const auto reachable = tally_test_connection_blocking(down, harness.runtime);
    ASSERT_FALSE(reachable.has_value());
    EXPECT_TRUE(reachable.error().starts_with("HTTP error: HTTP 502: Tally relay: ")) << reachable.error();
    const auto identity = tally_get_company_identity_blocking(down, "ACME Traders", harness.runtime);
    ASSERT_FALSE(identity.has_value());
    EXPECT_TRUE(identity.error().starts_with("Connection error: ")) << identity.error();
    // Without the relay the same client operation goes straight to the port, and its error changes
    // from an HTTP one to a connection one.
    harness.relay_available = false;
    const auto direct = tally_test_connection_blocking(down, harness.runtime);
    ASSERT_FALSE(direct.has_value());
    EXPECT_TRUE(direct.error().starts_with("Connection error: ")) << direct.error();
}

TEST(CompanyQueries, CurrencyLabelTakesMailingNameThenSymbolThenName) {
    struct Case {
        std::optional<std::string> currency_name;
        std::vector<fakes::FakeCurrency> currencies;
        std::optional<std::string> label;
        std::size_t calls;
    };
    // The company's currency name is matched, ignoring case, against a currency's first or second
    // field: "INR" finds "inr" in either. If no currency matches, as with the dollar, the name
    // itself becomes the label. A company without a currency name gets no label, and the
    // currencies are not asked for, so that case makes one call instead of two.
    const Case cases[] = {
        {"INR", {{"Rupee", "inr", "Indian Rupee", "Rs.", 2, std::nullopt}}, "Indian Rupee", 2},
        {"INR", {{"Rupee", "inr", std::nullopt, "Rs.", 2, std::nullopt}}, "Rs.", 2},
        {"INR", {{"inr", std::nullopt, std::nullopt, std::nullopt, 2, std::nullopt}}, "inr", 2},
        {"INR", {{"Dollar", "USD", "US Dollar", "$", 2, std::nullopt}}, "INR", 2},
        {std::nullopt, {{"INR", std::nullopt, "Indian Rupee", std::nullopt, 2, std::nullopt}},
         std::nullopt, 1},
    };
    for (const Case& c : cases) {
        fakes::FakeCompany company;
        company.name = "Acme";
        company.currency_name = c.currency_name;
        company.currencies = c.currencies;
        // A new double for each case, so the entries counted below belong to this case alone.
        MastersFakeTally tally({company});
        const auto details = tally_get_company_details_blocking(tally.connection("Acme"),
                                                                tally.harness.runtime);
        ASSERT_TRUE(details.has_value() && details->has_value());
        EXPECT_EQ((*details)->currency_label, c.label) << c.currency_name.value_or("(none)");
        EXPECT_EQ(tally.harness.entries.size(), c.calls);
    }
}

TEST(CompanyQueries, ACompanyThatIsNotOpenIsAnErrorNotNull) {
    MastersFakeTally tally;
    // TallyPrime refuses a company it has not loaded with STATUS 0 and a LINEERROR: that is
    // no answer about the company, and never "no company".
    const auto details =
        tally_get_company_details_blocking(tally.connection("Beta Industries"), tally.harness.runtime);
    // The result has two layers: an error in the outer one, or an empty optional inside a success.
    // This case must end in the outer one.
    ASSERT_FALSE(details.has_value());
    EXPECT_EQ(details.error(),
              "The company \"Beta Industries\" is not open in TallyPrime. Open it in TallyPrime and "
              "try again.");
}

TEST(CompanyQueries, CompanyNamesOfTheListAnswer) {
    // Names are trimmed, entities are decoded and blank names are dropped. Names that differ only
    // in case count as one, and the first spelling is kept: "Acme" then "ACME" gives "Acme".
    const std::pair<std::string_view, std::vector<std::string>> cases[] = {
        {"<ENVELOPE><COMPANY NAME=\"Acme\"></COMPANY><COMPANY><NAME>ACME</NAME></COMPANY>"
         "<COMPANY NAME=\" Beta &amp; Co \"/></ENVELOPE>",
         {"Acme", "Beta & Co"}},
        {"<ENVELOPE><COMPANY><NAME></NAME></COMPANY><COMPANY NAME=\"  \"></COMPANY>"
         "<COMPANY><NAME> Gamma </NAME></COMPANY></ENVELOPE>",
         {"Gamma"}},
        // Cut off inside the third company: the names read before the fault.
        {"<ENVELOPE><COMPANY NAME=\"One\"></COMPANY><COMPANY NAME=\"Two\"></COMPANY><COMPANY NA",
         {"One", "Two"}},
        {"<ENVELOPE><BODY><DATA></DATA></BODY></ENVELOPE>", {}},
        // A NAME outside a company, or one nested deeper, is not a company's name.
        {"<ENVELOPE><NAME>Loose</NAME><COMPANY><ADDRESS><NAME>Street</NAME></ADDRESS>"
         "</COMPANY></ENVELOPE>",
         {"Street"}},
    };
    for (const auto& [answer, names] : cases) {
        EXPECT_EQ(read_company_names(answer), names) << answer;
    }
}

TEST(CompanyQueries, IdentityNeedsTheFirstMatchingCompanyWithGuidAndEightDigitBooksFrom) {
    // The attributes text must bring its own leading space, because it is joined directly to the
    // tag name.
    const auto company = [](std::string_view attributes, std::string_view children) {
        return "<COMPANY" + std::string(attributes) + ">" + std::string(children) + "</COMPANY>";
    };
    // The message shows the name trimmed, although the reader below is called with blanks around
    // it.
    const std::string not_found = "Tally did not return the GUID and books-from date of \"Acme\".";
    struct Case {
        std::string answer;
        std::string expected;
    };
    // A match ignores case and outer blanks, so " ACME " answers for " Acme " and the company
    // before it is passed over. The name may come from a NAME child, as in the g-2 case. The date
    // must be exactly eight digits: 2024041 has seven, and 2024-04-01 already has dashes, so both
    // are refused.
    const Case cases[] = {
        {company(" NAME=\"Other\"", "<GUID>x</GUID><BOOKSFROM>20230401</BOOKSFROM>") +
             company(" NAME=\" ACME \"", "<GUID>g-1</GUID><BOOKSFROM>20240401</BOOKSFROM>"),
         "g-1 2024-04-01"},
        {company(" TYPE=\"x\"", "<NAME>acme</NAME><GUID>g-2</GUID><BOOKSFROM>20240401</BOOKSFROM>"),
         "g-2 2024-04-01"},
        {company("", "<NAME>Acme</NAME><GUID>g-3</GUID><BOOKSFROM>20240401</BOOKSFROM>"), not_found},
        {company(" NAME=\"Acme\"", "<GUID>g-4</GUID><BOOKSFROM>2024041</BOOKSFROM>"), not_found},
        {company(" NAME=\"Acme\"", "<GUID>g-5</GUID><BOOKSFROM>2024-04-01</BOOKSFROM>"), not_found},
        {company(" NAME=\"Acme\"", "<BOOKSFROM>20240401</BOOKSFROM>"), not_found},
        // The first matching company decides, even when a later one is complete.
        {company(" NAME=\"Acme\"", "<GUID>g-6</GUID>") +
             company(" NAME=\"Acme\"", "<GUID>g-7</GUID><BOOKSFROM>20240401</BOOKSFROM>"),
         not_found},
    };
    for (const Case& c : cases) {
        const auto identity = read_company_identity(c.answer, " Acme ");
        // GUID and date are joined into one string, so a found identity and an error can share the
        // same expected column.
        EXPECT_EQ(identity ? identity->guid + " " + identity->books_from : identity.error(),
                  c.expected)
            << c.answer;
    }
}

}  // namespace
}  // namespace zorvane::masters
