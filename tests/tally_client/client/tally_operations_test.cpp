// The client operations against the TallyPrime double serving a company model on loopback.
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tally_client/client/client_operations.h"
#include "tally_client/client/current_company.h"
#include "tally_client/client/export_envelopes.h"
#include "tally_client/client/import_envelopes.h"
#include "tally_client/client/report_operations.h"
#include "tally_client/client/voucher_operations.h"
#include "tally_client/client/voucher_types.h"
#include "tally_client/models/tally_ledger_master.h"
#include "tests/fakes/fake_company.h"
#include "tests/fakes/fake_company_model.h"
#include "tests/fakes/fake_tally.h"
#include "tests/support/closed_port.h"

namespace zorvane::tally_client {
namespace {

using fakes::FakeAnswer;
using fakes::FakeCompany;
using fakes::FakeCompanyModel;
using fakes::FakeCompanyModelOptions;
using fakes::FakeTally;
using fakes::RecordedRequest;
using testing::closed_loopback_port;

// Identifies the request by which a client with no configured company asks which companies are
// loaded. The tests look for it among the recorded requests to tell whether a client had to ask.
// Being a string_view, it needs an explicit std::string around it wherever a list of strings is
// built.
constexpr std::string_view kCompanyListId = "SDKListOfCompanies";

// Uses EXPECT because ASSERT macros can return only from functions without a result. If the
// fixture does not load, the failure is recorded with the loader's message and the caller gets an
// empty list, so later expectations fail as well.
std::vector<FakeCompany> small_companies() {
    auto companies = fakes::load_fake_companies_file(fakes::small_company_fixture_path());
    EXPECT_TRUE(companies.has_value()) << companies.error();
    return companies.value_or(std::vector<FakeCompany>{});
}

// A loaded company with one group and one ledger under it.
FakeCompany plain_company(std::string name, bool loaded = true) {
    // The group and the ledger use up the numbers 1 and 2, and both counters below stand at 2. The
    // next record created therefore gets 3, the last_master_id that the "A&B" test expects; adding
    // a record here means raising the counters and that expectation together.
    FakeCompany company;
    company.name = std::move(name);
    company.loaded = loaded;
    company.groups.push_back({"Current Assets", "", 1, 1});
    company.ledgers.push_back({"Cash", "Current Assets", 2, 2});
    company.last_master_id = 2;
    company.last_alter_id = 2;
    return company;
}

// An absent company and an empty one are different things here: nullopt makes the client ask which
// company is loaded, while any string, "" included, counts as configured. The callback that takes
// a duration does nothing, so a wait handed to it costs the tests no time.
TallyClient client_on(std::uint16_t port, std::optional<std::string> company = std::nullopt) {
    TallyClientConfig config = default_tally_client_config();
    config.host = "127.0.0.1";
    config.port = port;
    config.current_company = std::move(company);
    config.timeout_secs = 10;
    config.retries = 1;
    auto client = new_tally_client(std::move(config), [](std::chrono::milliseconds) {});
    EXPECT_TRUE(client.has_value());
    return std::move(*client);
}

// Each test calls serve first, since the other helpers dereference the double it starts. After
// that a test makes clients, runs operations and compares what came back with what the double
// recorded.
class TallyOperationsTest : public ::testing::Test {
  protected:
    // May be called several times in one test, and each call replaces the double and the model, so
    // ports and recorded requests start anew. A failed ASSERT returns from this function alone,
    // not from the test that called it.
    void serve(std::vector<FakeCompany> companies, FakeCompanyModelOptions options = {}) {
        auto started = FakeTally::start();
        ASSERT_TRUE(started.has_value()) << started.error();
        // The old double is replaced before the old model, so on a repeated call no running double
        // is left pointing at a destroyed model.
        fake_ = std::move(*started);
        model_ = std::make_unique<FakeCompanyModel>(std::move(companies), options);
        // The model is handed over by reference and lives on the heap, so it stays at the same
        // address for as long as the fixture holds it.
        model_->serve_on(*fake_);
    }

    // Builds a new client on each call, with nothing resolved yet. A test that wants to see a
    // resolved company remembered has to keep one client and reuse it.
    TallyClient client(std::optional<std::string> company = std::nullopt) const {
        return client_on(fake_->port(), std::move(company));
    }

    // The ID (or REPORTNAME for an import) of every request so far, in order.
    std::vector<std::string> request_kinds() const {
        std::vector<std::string> kinds;
        for (const RecordedRequest& request : fake_->requests()) {
            // Exports are named by their ID; the import envelopes have none and fall through to
            // REPORTNAME, such as "All Masters". A request with neither still adds "?", so the
            // list keeps one entry per request and an unexpected request cannot vanish from a
            // comparison.
            kinds.push_back(request.element_text("ID").value_or(
                request.element_text("REPORTNAME").value_or("?")));
        }
        return kinds;
    }

    // Gives an empty string both when nothing was sent and when the last request has no text.
    // Searches in it then fail as an expectation instead of reading past an empty list.
    std::string last_request_text() const {
        const auto requests = fake_->requests();
        return requests.empty() ? std::string{} : requests.back().text.value_or("");
    }

    // The model is declared first so that it outlives the double that calls it.
    std::unique_ptr<FakeCompanyModel> model_;
    std::unique_ptr<FakeTally> fake_;
};

// Sets just the two fields the tests vary and leaves the rest at their defaults. The parent is not
// checked here, so a test can name a group that does not exist and see the refusal come from the
// double.
TallyLedgerMaster ledger(std::string name, std::string parent) {
    TallyLedgerMaster master;
    master.name = std::move(name);
    master.parent = std::move(parent);
    return master;
}

// Leaves the parent unset, so a group created from this reads back with no parent.
TallyGroupMaster group(std::string name) {
    TallyGroupMaster master;
    master.name = std::move(name);
    return master;
}

// Builds a balanced voucher: both entries carry the same positive amount, and is_deemed_positive
// alone tells the debit side (true) from the credit side (false). With 1234.56 that is Rent
// 1234.56 debit against Cash 1234.56 credit.
TallyVoucher payment(std::string date, double amount, std::string debit = "Rent",
                     std::string credit = "Cash") {
    TallyVoucher voucher;
    voucher.voucher_type_name = "Payment";
    voucher.date = std::move(date);
    voucher.voucher_number = "P-9";
    // The ampersand is deliberate data: it has to be escaped in the request and unescaped when
    // read, which the read-back test checks by comparing the whole narration.
    voucher.narration = "Stationery & printing";
    voucher.ledger_entries.push_back(
        {.ledger_name = std::move(debit), .amount = amount, .is_deemed_positive = true});
    voucher.ledger_entries.push_back(
        {.ledger_name = std::move(credit), .amount = amount, .is_deemed_positive = false});
    return voucher;
}

// Each write operation, reduced to its error (nothing on success).
struct WriteOperation {
    const char* name;
    std::function<std::optional<TallySdkError>(const TallyClient&)> run;
};

// Brings operations with different result types down to one type, so they can share a table. The
// value is dropped and the error copied, which lets the outcome outlive the result it came from.
template <typename Result>
std::optional<TallySdkError> error_of(const std::expected<Result, TallySdkError>& result) {
    return result ? std::nullopt : std::optional<TallySdkError>(result.error());
}

// Covers the ways a write can start: typed records, a finished envelope given to import_xml, and
// one given to send_master_import. Each entry takes the client as a parameter, so the same table
// can be run against a new client each round.
std::vector<WriteOperation> write_operations() {
    return {
        {"create_group",
         [](const TallyClient& c) { return error_of(create_group(c, group("Loans"))); }},
        {"create_ledger",
         [](const TallyClient& c) {
             return error_of(create_ledger(c, ledger("Petty Cash", "Current Assets")));
         }},
        {"post_voucher",
         [](const TallyClient& c) { return error_of(post_voucher(c, payment("20240415", 10.0))); }},
        {"import_xml",
         [](const TallyClient& c) {
             // The envelope is built without being given a company, so the client itself has to
             // supply one before sending. Dereferencing the built request relies on this ledger
             // being valid, with both a name and a parent.
             return error_of(import_xml(c, *build_ledger_import_request(ledger_master_to_map(
                                               ledger("X", "Current Assets")))));
         }},
        {"send_master_import",
         [](const TallyClient& c) {
             return error_of(
                 send_master_import(c, *build_ledger_import_request(
                                           ledger_master_to_map(ledger("X", "Current Assets")))));
         }},
    };
}

// The one company exists but is not loaded, so the list comes back without a usable name. The
// recorded requests must then hold the list request and nothing else: an "All Masters" entry would
// mean that an import went out with no company.
TEST_F(TallyOperationsTest, ImportWithNoCompanyLoadedAsksOnceThenFailsWithoutSending) {
    serve({plain_company("Dormant", /*loaded=*/false)});
    for (const WriteOperation& operation : write_operations()) {
        // Clearing the record and making a new client each round keeps the count per operation;
        // otherwise the second operation would see two list requests.
        fake_->clear_requests();
        const auto error = operation.run(client());
        ASSERT_TRUE(error.has_value()) << operation.name;
        EXPECT_EQ(error->kind, TallySdkErrorKind::Validation) << operation.name;
        EXPECT_EQ(describe_tally_error(*error),
                  "Validation error: No active Tally company is available. Load a company in "
                  "Tally or set `current_company`/`TALLY_COMPANY`.")
            << operation.name;
        EXPECT_EQ(request_kinds(), std::vector<std::string>{std::string(kCompanyListId)})
            << operation.name;
    }
}

// The name "A&B" tests both directions: the request must carry "A&amp;B", and the double must find
// the company under the unescaped name for the ledger to be created. The absence of a list request
// shows that a configured name is used as given.
TEST_F(TallyOperationsTest, ConfiguredCompanyIsInjectedEscapedWithoutAskingTallyPrime) {
    serve({plain_company("A&B")});
    auto result = create_ledger(client("A&B"), ledger("Petty Cash", "Current Assets"));
    ASSERT_TRUE(result.has_value()) << describe_tally_error(result.error());
    EXPECT_EQ(result->created, 1);
    // plain_company ends at number 2, so the new ledger is number 3; the answer's id is compared
    // as text.
    EXPECT_EQ(result->last_master_id, "3");
    EXPECT_EQ(request_kinds(), std::vector<std::string>{"All Masters"});
    // The searched text runs from the report name to the end of REQUESTDESC, so it fixes the place
    // of the company block as well as its content: after REPORTNAME and directly before the
    // closing tag.
    EXPECT_NE(last_request_text().find(
                  "<REPORTNAME>All Masters</REPORTNAME><STATICVARIABLES><SVCURRENTCOMPANY>A&amp;B"
                  "</SVCURRENTCOMPANY></STATICVARIABLES></REQUESTDESC>"),
              std::string::npos)
        << last_request_text();
    ASSERT_TRUE(model_->company("A&B").has_value());
    // New ledgers are appended, so the created one is the last, after "Cash".
    EXPECT_EQ(model_->company("A&B")->ledgers.back().name, "Petty Cash");
}

TEST_F(TallyOperationsTest, ConfiguredEmptyCompanyIsStillACompany) {
    serve(small_companies());
    (void)create_group(client(""), group("Loans"));
    // No list request may appear here. Testing the configured string for emptiness instead of for
    // presence would make the client ask and use the loaded company in place of the empty name.
    EXPECT_EQ(request_kinds(), std::vector<std::string>{"All Masters"});
    EXPECT_NE(last_request_text().find(
                  "<STATICVARIABLES><SVCURRENTCOMPANY></SVCURRENTCOMPANY></STATICVARIABLES>"),
              std::string::npos);
}

TEST_F(TallyOperationsTest, ResolvedCompanyIsAskedForOncePerClient) {
    serve(small_companies());
    // One client is kept for the three operations below, because the resolved name is remembered
    // per client, even through a const reference.
    const TallyClient shared = client();
    ASSERT_TRUE(get_ledgers(shared).has_value());
    ASSERT_TRUE(create_ledger(shared, ledger("Petty Cash", "Cash-in-Hand")).has_value());
    ASSERT_TRUE(get_groups(shared).has_value());
    // Three operations make four requests: the list once, before the first read, then one request
    // each. The write in the middle reuses the name that the read resolved, so reads and writes
    // share the remembered company.
    EXPECT_EQ(request_kinds(), (std::vector<std::string>{std::string(kCompanyListId), "Ledger",
                                                         "All Masters", "Group"}));
    for (const RecordedRequest& request : fake_->requests()) {
        // The list request is left out because it goes out before any company is known; the others
        // must all name the one loaded company.
        if (request.element_text("ID") != kCompanyListId) {
            EXPECT_EQ(request.element_text("SVCURRENTCOMPANY"), "ACME Traders");
        }
    }
    // A new client resolves afresh.
    fake_->clear_requests();
    ASSERT_TRUE(get_groups(client()).has_value());
    EXPECT_EQ(request_kinds(), (std::vector<std::string>{std::string(kCompanyListId), "Group"}));
}

// The company block goes in when the text holds the exact words "Import Data", has no plain
// SVCURRENTCOMPANY tag and has a REQUESTDESC pair. It is placed before the first closing
// REQUESTDESC. The cases change one of these conditions at a time, and the last has two pairs to
// show which one is used.
TEST_F(TallyOperationsTest, InjectionTestsTheRequestTextLiterally) {
    serve(small_companies());
    // The common start ends inside IMPORTDATA, so each case supplies its REQUESTDESC part and the
    // closing tags itself.
    const std::string masters_open =
        "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA>";
    struct Case {
        const char* name;
        std::string request;
        std::string sent;
    };
    // In the first case the tag carries an attribute, so a search for the plain tag misses it and
    // a second block with "ACME Traders" follows the one with "Other". Changing the search to real
    // XML parsing would change this expected text.
    const std::vector<Case> cases = {
        {"company element with attributes gets a second one",
         masters_open + "<REQUESTDESC><REPORTNAME>All Masters</REPORTNAME><STATICVARIABLES>"
                        "<SVCURRENTCOMPANY TYPE=\"String\">Other</SVCURRENTCOMPANY>"
                        "</STATICVARIABLES></REQUESTDESC></IMPORTDATA></BODY></ENVELOPE>",
         masters_open + "<REQUESTDESC><REPORTNAME>All Masters</REPORTNAME><STATICVARIABLES>"
                        "<SVCURRENTCOMPANY TYPE=\"String\">Other</SVCURRENTCOMPANY>"
                        "</STATICVARIABLES><STATICVARIABLES><SVCURRENTCOMPANY>ACME Traders"
                        "</SVCURRENTCOMPANY></STATICVARIABLES></REQUESTDESC></IMPORTDATA></BODY>"
                        "</ENVELOPE>"},
        {"a named company is left alone",
         masters_open + "<REQUESTDESC><STATICVARIABLES><SVCURRENTCOMPANY>ACME Traders"
                        "</SVCURRENTCOMPANY></STATICVARIABLES></REQUESTDESC></IMPORTDATA></BODY>"
                        "</ENVELOPE>",
         masters_open + "<REQUESTDESC><STATICVARIABLES><SVCURRENTCOMPANY>ACME Traders"
                        "</SVCURRENTCOMPANY></STATICVARIABLES></REQUESTDESC></IMPORTDATA></BODY>"
                        "</ENVELOPE>"},
        {"other letter case is no Import Data",
         "<ENVELOPE><HEADER><TALLYREQUEST>IMPORT DATA</TALLYREQUEST></HEADER><BODY><IMPORTDATA>"
         "<REQUESTDESC></REQUESTDESC></IMPORTDATA></BODY></ENVELOPE>",
         "<ENVELOPE><HEADER><TALLYREQUEST>IMPORT DATA</TALLYREQUEST></HEADER><BODY><IMPORTDATA>"
         "<REQUESTDESC></REQUESTDESC></IMPORTDATA></BODY></ENVELOPE>"},
        {"no REQUESTDESC pair is sent as it is",
         masters_open + "<REQUESTDATA></REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>",
         masters_open + "<REQUESTDATA></REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>"},
        {"only the first REQUESTDESC end gets the company",
         masters_open + "<REQUESTDESC></REQUESTDESC><REQUESTDESC></REQUESTDESC></IMPORTDATA>"
                        "</BODY></ENVELOPE>",
         masters_open + "<REQUESTDESC><STATICVARIABLES><SVCURRENTCOMPANY>ACME Traders"
                        "</SVCURRENTCOMPANY></STATICVARIABLES></REQUESTDESC><REQUESTDESC>"
                        "</REQUESTDESC></IMPORTDATA></BODY></ENVELOPE>"},
    };
    for (const Case& c : cases) {
        fake_->clear_requests();
        const auto answer = import_xml(client("ACME Traders"), c.request);
        ASSERT_TRUE(answer.has_value()) << c.name;
        // The whole text is compared, so a change of whitespace, order or escaping elsewhere in
        // the request fails too. What the double answers does not matter here beyond being
        // readable.
        EXPECT_EQ(last_request_text(), c.sent) << c.name;
    }
}

TEST_F(TallyOperationsTest, ExportGivenToImportXmlIsSentUnchangedWithNoCompanyKnown) {
    // With no company at all, any attempt to resolve one would end in a validation error. That the
    // call succeeds shows that the company rule for imports is not applied to an export passed
    // through import_xml.
    serve({});
    const std::string day_book =
        "<ENVELOPE><HEADER><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Data</TYPE><ID>Day Book</ID>"
        "</HEADER></ENVELOPE>";
    auto answer = import_xml(client(), day_book);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(request_kinds(), std::vector<std::string>{"Day Book"});
    EXPECT_EQ(last_request_text(), day_book);
    // The double does not know the report and says so as TallyPrime does, in an answer the
    // caller can read.
    EXPECT_EQ(read_import_result(*answer).line_errors,
              std::vector<std::string>{"Could not find Report 'Day Book'!"})
        << *answer;
    // The model keeps a note of what it could not answer, made of the request, the type and the
    // ID. The trailing space is part of that note and has to stay in the expected text.
    EXPECT_EQ(model_->unanswered_requests(), std::vector<std::string>{"Export Data Day Book "});
}

TEST_F(TallyOperationsTest, CurrentCompanyDetailsMatchIgnoringAsciiCase) {
    struct Case {
        const char* name;
        std::vector<std::string> companies;
        std::optional<std::string> configured;
        std::optional<std::string> expected;
    };
    // The second case has "Acme Ltd" loaded and "Acme" configured: the beginning of a name is not
    // a match. The third expects "Beta" because it is first in the served list, although "ACME
    // Traders" would come first by alphabet.
    const std::vector<Case> cases = {
        {"configured in other case", {"ACME Traders", "Beta"}, "acme traders", "ACME Traders"},
        // TallyPrime refuses a company it has not loaded; no other company stands in for it.
        {"no fallback to the first", {"Acme Ltd", "Beta"}, "Acme", std::nullopt},
        {"resolved from the list", {"Beta", "ACME Traders"}, std::nullopt, "Beta"},
        {"nothing loaded", {}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // A new list is built and served for each case, and client() is called after that, so it
        // connects to the port of the current double.
        std::vector<FakeCompany> companies;
        for (const std::string& name : c.companies) {
            companies.push_back(plain_company(name));
        }
        serve(std::move(companies));
        auto details = get_current_company_details(client(c.configured));
        // A configured name that is not loaded is an error, while no configured name and nothing
        // loaded is a success holding no details. The two kinds of "no company" must stay apart,
        // so this case is checked and left before the value is read.
        if (c.configured && !c.expected) {
            ASSERT_FALSE(details.has_value()) << c.name;
            EXPECT_EQ(describe_tally_error(details.error()),
                      "The company \"" + *c.configured +
                          "\" is not open in TallyPrime. Open it in TallyPrime and try again.")
                << c.name;
            continue;
        }
        ASSERT_TRUE(details.has_value()) << c.name;
        // The name is the served spelling, not the configured one: "acme traders" comes back as
        // "ACME Traders".
        EXPECT_EQ(details->has_value() ? std::optional((*details)->name) : std::nullopt, c.expected)
            << c.name;
    }
}

TEST_F(TallyOperationsTest, CompanyDetailsResolveOnceWhenACompanyIsFound) {
    serve(small_companies());
    auto details = get_current_company_details(client());
    ASSERT_TRUE(details.has_value() && details->has_value());
    EXPECT_EQ((*details)->formal_name, "ACME Traders Private Limited");
    EXPECT_EQ((*details)->currency_name, "₹");
    EXPECT_EQ((*details)->is_gst_on, true);
    // Exactly two requests: the list to find the name, then the collection with the details.
    // Looking up the company again to match the details would show as a second list request.
    EXPECT_EQ(request_kinds(),
              (std::vector<std::string>{std::string(kCompanyListId), "CustomCompanyCollection"}));
}

TEST_F(TallyOperationsTest, ReadOperationsReturnTheModelsRecords) {
    serve(small_companies());
    const TallyClient acme = client("ACME Traders");

    auto pinged = ping_tally(acme);
    ASSERT_TRUE(pinged.has_value());
    EXPECT_TRUE(*pinged);
    // The ping carries no company even though this client has one configured, so it does not
    // depend on that company being loaded.
    EXPECT_EQ(fake_->requests().back().element_text("SVCURRENTCOMPANY"), std::nullopt);

    auto companies = list_company_details(acme);
    ASSERT_TRUE(companies.has_value());
    ASSERT_EQ(companies->size(), 1U);  // Beta Industries is not loaded
    EXPECT_EQ(companies->front().state_name, "Karnataka");

    auto groups = get_groups(acme);
    ASSERT_TRUE(groups.has_value());
    // The counts and positions below belong to the small company fixture. Adding or reordering its
    // records means updating them here.
    ASSERT_EQ(groups->size(), 12U);
    EXPECT_EQ(groups->front(), (TallyGroup{"Capital Account", std::nullopt}));
    // The ampersand in the name must come back unescaped.
    EXPECT_EQ(groups->at(6), (TallyGroup{"Duties & Taxes", "Current Liabilities"}));

    // TallyPrime's "&#4; Primary" is no parent.
    EXPECT_EQ(groups->at(2), (TallyGroup{"Current Liabilities", std::nullopt}));

    auto ledgers = get_ledgers(acme);
    ASSERT_TRUE(ledgers.has_value());
    ASSERT_EQ(ledgers->size(), 21U);
    EXPECT_EQ(ledgers->at(17), (TallyLedger{"Processing Charges", "Sales Accounts"}));
    EXPECT_EQ(ledgers->at(18), (TallyLedger{"Interstate Sale (IGST) @18%", "Sales Accounts"}));
    // A ledger too can be without a parent, and reads as nullopt and not as an empty string.
    EXPECT_EQ(ledgers->back(), (TallyLedger{"Profit & Loss A/c", std::nullopt}));

    auto currencies = get_currencies(acme);
    ASSERT_TRUE(currencies.has_value());
    ASSERT_EQ(currencies->size(), 2U);
    EXPECT_EQ(currencies->at(1).name, "$");
    EXPECT_EQ(currencies->at(1).mailing_name, "USD");
    EXPECT_EQ(currencies->at(1).decimal_places, 2);

    // No dates means no bounds, so all the fixture's vouchers come back, across the months that
    // other tests ask for separately.
    auto vouchers = get_vouchers(acme, std::nullopt, std::nullopt);
    ASSERT_TRUE(vouchers.has_value());
    ASSERT_EQ(vouchers->size(), 12U);
    EXPECT_EQ(vouchers->front().master_id, 31);
    EXPECT_EQ(vouchers->front().ledger_entries.size(), 3U);

    // The company's own type "Expense" under Purchase; the reserved ones under no parent.
    auto types = get_voucher_types(acme);
    ASSERT_TRUE(types.has_value());
    ASSERT_EQ(types->size(), 9U);
    // A reserved type carries its reserved name in the last field and has no parent; the company's
    // own type is the other way round, with a parent and no reserved name.
    EXPECT_EQ(types->front(), (TallyVoucherType{"Sales", std::nullopt, "Sales"}));
    EXPECT_EQ(types->back(), (TallyVoucherType{"Expense", "Purchase", std::nullopt}));
    // The lookup is built from the list just read. "Expense" has no reserved name, so its base
    // comes from its parent, "Purchase". For " credit note " the spaces and letter case are
    // ignored, and the answer has the reserved spelling.
    const VoucherBaseTypes base_types(*types);
    EXPECT_EQ(base_types.base_type_of("Expense"), "Purchase");
    EXPECT_EQ(base_types.base_type_of(" credit note "), "Credit Note");
}

TEST_F(TallyOperationsTest, EveryVoucherTheDoubleWritesReadsBalanced) {
    // Each posting read once: an invoice's two views of its postings never add up twice.
    for (const auto& path : {fakes::small_company_fixture_path(), fakes::books_company_fixture_path(),
                             fakes::posting_company_fixture_path()}) {
        SCOPED_TRACE(path.filename().string());
        auto companies = fakes::load_fake_companies_file(path);
        ASSERT_TRUE(companies.has_value()) << companies.error();
        // The name is copied out before the list is moved into serve, after which the list must
        // not be read.
        const std::string company = companies->front().name;
        serve(std::move(*companies));
        auto vouchers = get_vouchers(client(company), std::nullopt, std::nullopt);
        ASSERT_TRUE(vouchers.has_value());
        ASSERT_FALSE(vouchers->empty());
        for (const TallyVoucher& voucher : *vouchers) {
            SCOPED_TRACE(voucher.voucher_type_name + " " + voucher.voucher_number.value_or(""));
            double debits = 0.0;
            double credits = 0.0;
            // Amounts are added without a sign; is_credit decides which sum an entry goes to.
            // Signed amounts would let a mistake on one side cancel out instead of showing up as a
            // difference.
            for (const TallyLedgerEntry& entry : voucher.ledger_entries) {
                (entry.is_credit ? credits : debits) += entry.amount;
            }
            // Without this, a voucher whose entries were all lost in reading would pass, since 0
            // equals 0.
            EXPECT_GT(debits, 0.0);
            // Comparing whole hundredths keeps rounding noise out: 0.1 + 0.2 is not exactly 0.3 as
            // a double, but both round to 30 here. A real difference of 0.01 still fails.
            EXPECT_EQ(std::round(debits * 100.0), std::round(credits * 100.0));
        }
    }
}

TEST_F(TallyOperationsTest, ReportsReadTheirRows) {
    serve(small_companies());
    const TallyClient acme = client("ACME Traders");
    using ReportOperation = std::expected<std::vector<TallyReportRow>, TallySdkError> (*)(
        const TallyClient&, std::optional<std::string_view>, std::optional<std::string_view>, bool);
    struct Case {
        const char* report;
        ReportOperation operation;
        TallyReportRow first_row;
    };
    // The two amounts of a row are filled independently. The Balance Sheet and Profit and Loss
    // rows have the first and no second, while the Trial Balance row for "Capital" has just the
    // second, so an absent amount must stay nullopt and not become 0.
    const std::vector<Case> cases = {
        // TallyPrime's signs, kept: a liability positive.
        {"Balance Sheet", get_balance_sheet, {"Capital Account", 100000.0, std::nullopt}},
        {"Trial Balance", get_trial_balance, {"Capital", std::nullopt, 100000.0}},
        {"Profit and Loss", get_profit_and_loss, {"Sales Accounts", 45000.0, std::nullopt}},
    };
    for (const Case& c : cases) {
        // Cleared for each report so that the recorded list holds the one report request and its
        // ID can be compared with the report's name.
        fake_->clear_requests();
        auto rows = c.operation(acme, "20240401", "20250331", true);
        ASSERT_TRUE(rows.has_value()) << c.report;
        ASSERT_FALSE(rows->empty()) << c.report;
        EXPECT_EQ(rows->front(), c.first_row) << c.report;
        EXPECT_EQ(request_kinds(), std::vector<std::string>{c.report});
        // The last argument of the call above is true, and it must arrive in the request as the
        // explode flag "Yes".
        EXPECT_NE(last_request_text().find("<EXPLODEFLAG>Yes</EXPLODEFLAG>"), std::string::npos);
    }
}

TEST_F(TallyOperationsTest, CurrenciesAreAskedForOnlyWhenAForeignAmountIsRead) {
    serve(small_companies());
    const TallyClient acme = client("ACME Traders");

    // The two April vouchers are in the company's own currency, so one request is enough and no
    // currency list is fetched.
    auto april = get_vouchers_in_range(acme, "20240401", "20240430");
    ASSERT_TRUE(april.has_value());
    EXPECT_EQ(april->size(), 2U);
    EXPECT_EQ(request_kinds(), std::vector<std::string>{"All Vouchers"});

    fake_->clear_requests();
    auto june = get_vouchers_in_range(acme, "20240601", "20240630");
    ASSERT_TRUE(june.has_value());
    // The second request follows the vouchers because the need for currency names shows only once
    // a foreign amount has been read.
    EXPECT_EQ(request_kinds(),
              (std::vector<std::string>{"All Vouchers", "CustomCurrencyCollection"}));
    // S-2 in foreign currency, then the purchase P-7, the payment PY-2, S-3, S-4 and CN-1.
    ASSERT_EQ(june->size(), 6U);
    const TallyLedgerEntry& party = june->front().ledger_entries.front();
    // The amount is in the company's own currency and the detail keeps the foreign side: 100 USD
    // for 8250, or 82.50 each. Code that sums entries can use the amount without looking at the
    // detail.
    EXPECT_DOUBLE_EQ(party.amount, 8250.0);
    ASSERT_TRUE(party.amount_detail.has_value());
    EXPECT_DOUBLE_EQ(party.amount_detail->foreign_amount, 100.0);
    EXPECT_EQ(party.amount_detail->foreign_currency_name, "USD");
}

TEST_F(TallyOperationsTest, AFailedCurrencyRequestLeavesTheVouchersUnnamed) {
    serve(small_companies());
    // Set after serve, because it takes the place of the responder in use there. It answers the
    // currency request with status 500 and passes everything else on to the model, so the vouchers
    // themselves arrive normally.
    fake_->set_responder([this](const RecordedRequest& request) -> std::optional<FakeAnswer> {
        if (request.element_text("ID") == "CustomCurrencyCollection") {
            return FakeAnswer::text("<ENVELOPE></ENVELOPE>", 500);
        }
        return model_->answer(request);
    });
    auto june = get_vouchers_in_range(client("ACME Traders"), "20240601", "20240630");
    ASSERT_TRUE(june.has_value()) << describe_tally_error(june.error());
    ASSERT_EQ(june->size(), 6U);
    const auto& detail = june->front().ledger_entries.front().amount_detail;
    ASSERT_TRUE(detail.has_value());
    // The name is the one thing that needs the currency list, so it alone is missing. The foreign
    // detail and the 8250.0 come from the voucher answer and survive the failed request.
    EXPECT_EQ(detail->foreign_currency_name, std::nullopt);
    EXPECT_DOUBLE_EQ(june->front().ledger_entries.front().amount, 8250.0);
}

TEST_F(TallyOperationsTest, PeriodFilterKeepsBothEnds) {
    // The double answers every voucher whatever the dates, so what comes back is the
    // client's own filtering.
    serve(small_companies(), {.filter_vouchers_by_period = false});
    struct Case {
        std::string from;
        std::string to;
        std::vector<std::string> dates;
    };
    // The second case uses a range whose two ends each hold a voucher, so leaving out either end
    // would lose a date. The fourth has equal ends and still keeps its day, and the third returns
    // two vouchers of the same date, which must not be merged.
    const std::vector<Case> cases = {
        {"20240401", "20240430", {"20240405", "20240430"}},
        {"20240430", "20240501", {"20240430", "20240501"}},
        {"20240502", "20240609", {"20240601", "20240601"}},
        {"20240610", "20240610", {"20240610"}},
        // The request accepts this form, the filter does not.
        {"01-Apr-2024", "20240430", {}},
    };
    for (const Case& c : cases) {
        fake_->clear_requests();
        auto vouchers = get_vouchers_in_range(client("ACME Traders"), c.from, c.to);
        ASSERT_TRUE(vouchers.has_value()) << c.from;
        std::vector<std::string> dates;
        for (const TallyVoucher& voucher : *vouchers) {
            dates.push_back(voucher.date);
        }
        EXPECT_EQ(dates, c.dates) << c.from << ".." << c.to;
        // Matters most for the last case: its empty list must come from filtering an answer, not
        // from the date being refused before sending.
        EXPECT_FALSE(fake_->requests().empty()) << c.from;
    }
}

TEST_F(TallyOperationsTest, DoubleHonoursTheRequestedPeriod) {
    serve(small_companies());
    // Mixes the two accepted date forms. Unlike get_vouchers_in_range, which yields nothing for a
    // start written like this, get_vouchers returns what the double chose for the period, here the
    // single receipt R-1.
    auto vouchers = get_vouchers(client("ACME Traders"), "01-May-2024", "20240531");
    ASSERT_TRUE(vouchers.has_value());
    ASSERT_EQ(vouchers->size(), 1U);
    EXPECT_EQ(vouchers->front().voucher_number, "R-1");
}

TEST_F(TallyOperationsTest, BadDatesFailBeforeAnythingIsSent) {
    serve(small_companies());
    const TallyClient acme = client("ACME Traders");
    // All the calls run while this list is built, so the count at the end covers them together.
    // The company is configured, so no list request could be mistaken for a report request. An
    // empty string is a bad date, whereas nullopt means that no date is given.
    const std::vector<std::pair<const char*, std::optional<TallySdkError>>> results = {
        {"vouchers, empty from", error_of(get_vouchers_in_range(acme, "", "20240430"))},
        {"vouchers, ISO to", error_of(get_vouchers(acme, "20240401", "2024-04-30"))},
        {"balance sheet, ISO from",
         error_of(get_balance_sheet(acme, "2024-04-01", std::nullopt, false))},
        {"report export, bad to",
         error_of(export_report(acme, "Trial Balance", std::nullopt, "30/04/2024", false))},
    };
    for (const auto& [name, error] : results) {
        ASSERT_TRUE(error.has_value()) << name;
        EXPECT_EQ(error->kind, TallySdkErrorKind::Validation) << name;
    }
    EXPECT_EQ(fake_->request_count(), 0U);
}

TEST_F(TallyOperationsTest, PostedVoucherReadsBackWithTheSameAmounts) {
    serve(small_companies());
    const TallyClient acme = client();
    // Kept as its own object so that the entries read back can be compared with what was posted.
    const TallyVoucher posted = payment("20240415", 1234.56);
    auto result = post_voucher(acme, posted);
    ASSERT_TRUE(result.has_value()) << describe_tally_error(result.error());
    // The outer result holds the parsed counters together with the raw answer; the counters are in
    // the inner result.
    EXPECT_EQ(result->result.created, 1);
    EXPECT_EQ(result->result.errors, 0);
    // After the fixture's last master id, 42 (the July invoices).
    EXPECT_EQ(result->result.last_voucher_id, "43");
    // TallyPrime's bare answer of counters.
    EXPECT_TRUE(result->answer.starts_with("<RESPONSE>")) << result->answer;

    // A range of one day, on which the fixture has no voucher of its own, so the one voucher found
    // is the posted one.
    auto read = get_vouchers_in_range(acme, "20240415", "20240415");
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 1U);
    const TallyVoucher& voucher = read->front();
    EXPECT_EQ(voucher.voucher_type_name, "Payment");
    EXPECT_EQ(voucher.voucher_number, "P-9");
    EXPECT_EQ(voucher.narration, "Stationery & printing");
    EXPECT_EQ(voucher.master_id, 43);
    ASSERT_EQ(voucher.ledger_entries.size(), posted.ledger_entries.size());
    // Entries are compared by position, so their order has to survive the round trip along with
    // the names, amounts and sides.
    for (std::size_t i = 0; i < posted.ledger_entries.size(); ++i) {
        EXPECT_EQ(voucher.ledger_entries[i].ledger_name, posted.ledger_entries[i].ledger_name);
        EXPECT_DOUBLE_EQ(voucher.ledger_entries[i].amount, posted.ledger_entries[i].amount);
        EXPECT_EQ(voucher.ledger_entries[i].is_deemed_positive,
                  posted.ledger_entries[i].is_deemed_positive);
    }
}

TEST_F(TallyOperationsTest, ImportsRefusedByTallyPrimeComeBackAsCounters) {
    // TallyPrime's bare answer counts a refused record as an exception, its enveloped answer
    // as an error; both carry the line error.
    for (const auto form : {fakes::FakeImportAnswer::response, fakes::FakeImportAnswer::envelope}) {
        auto companies = small_companies();
        for (fakes::FakeCompany& company : companies) {
            // The form is a setting of each company and is set before the list is moved into the
            // model.
            company.import_answer = form;
        }
        serve(std::move(companies));
        const TallyClient acme = client("ACME Traders");
        struct Case {
            const char* name;
            std::function<std::expected<ImportResult, TallySdkError>()> run;
            std::string line_error;
        };
        const std::vector<Case> cases = {
            {"voucher with an unknown ledger",
             [&] {
                 auto posted = post_voucher(acme, payment("20240415", 5.0, "Nowhere"));
                 // Posting returns the counters wrapped with the raw answer, so they are taken out
                 // here to give all cases the same result type.
                 return posted ? std::expected<ImportResult, TallySdkError>(posted->result)
                               : std::unexpected(posted.error());
             },
             "Ledger 'Nowhere' does not exist!"},
            {"ledger under an unknown group",
             [&] { return create_ledger(acme, ledger("Petty Cash", "No Such Group")); },
             "Group 'No Such Group' does not exist!"},
            {"group that exists", [&] { return create_group(acme, group("current assets")); },
             "Group 'current assets' already exists!"},
        };
        const bool enveloped = form == fakes::FakeImportAnswer::envelope;
        for (const Case& c : cases) {
            auto result = c.run();
            // A refusal is still a successful call: the caller learns of it from created, the
            // counters and the line errors, not from the error side.
            ASSERT_TRUE(result.has_value()) << c.name;
            EXPECT_EQ(result->created, 0) << c.name;
            EXPECT_EQ(result->errors, enveloped ? 1 : 0) << c.name;
            EXPECT_EQ(result->exceptions, enveloped ? 0 : 1) << c.name;
            EXPECT_EQ(result->line_errors, std::vector<std::string>{c.line_error}) << c.name;
        }
    }
    // The clients of the loop are gone, but the double of its last round, which answers in
    // envelopes, is still running and serves this one. The refused records above left nothing
    // behind, so the new group is the last in the list.
    const TallyClient acme = client("ACME Traders");
    auto created = create_group(acme, group("Loans (Liability)"));
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->created, 1);
    auto groups = get_groups(acme);
    ASSERT_TRUE(groups.has_value());
    EXPECT_EQ(groups->back(), (TallyGroup{"Loans (Liability)", std::nullopt}));
}

TEST_F(TallyOperationsTest, InvalidRecordsCostNoRequest) {
    serve(small_companies());
    const TallyClient acme = client("ACME Traders");
    TallyVoucher one_sided = payment("20240415", 5.0);
    // Takes off the credit entry, which leaves a debit of 5.0 with nothing against it.
    one_sided.ledger_entries.pop_back();
    // A name of one space is refused just like an empty one. As these checks come before sending,
    // the count below stays at zero for all three.
    const std::vector<std::pair<const char*, std::optional<TallySdkError>>> results = {
        {"blank group", error_of(create_group(acme, group(" ")))},
        {"blank ledger", error_of(create_ledger(acme, ledger("", "Current Assets")))},
        {"one-sided voucher", error_of(post_voucher(acme, one_sided))},
    };
    for (const auto& [name, error] : results) {
        ASSERT_TRUE(error.has_value()) << name;
        EXPECT_EQ(error->kind, TallySdkErrorKind::Validation) << name;
    }
    EXPECT_EQ(fake_->request_count(), 0U);
}

// Every operation hands back the transport's error unchanged.
TEST(TallyOperationsTransportTest, TransportErrorsReachTheCallerUnchanged) {
    using Operation = std::function<std::optional<TallySdkError>(const TallyClient&)>;
    // The table mixes reads, a report, writes and the ping, so a wrapper that replaced the
    // transport's error kind in one of them would show under its name.
    const std::vector<std::pair<const char*, Operation>> operations = {
        {"ping_tally", [](const TallyClient& c) { return error_of(ping_tally(c)); }},
        {"list_company_details",
         [](const TallyClient& c) { return error_of(list_company_details(c)); }},
        {"get_current_company_details",
         [](const TallyClient& c) { return error_of(get_current_company_details(c)); }},
        {"get_groups", [](const TallyClient& c) { return error_of(get_groups(c)); }},
        {"get_ledgers", [](const TallyClient& c) { return error_of(get_ledgers(c)); }},
        {"get_currencies", [](const TallyClient& c) { return error_of(get_currencies(c)); }},
        {"export_report",
         [](const TallyClient& c) {
             return error_of(export_report(c, "Balance Sheet", std::nullopt, std::nullopt, false));
         }},
        {"get_vouchers",
         [](const TallyClient& c) {
             return error_of(get_vouchers(c, std::nullopt, std::nullopt));
         }},
        {"create_ledger",
         [](const TallyClient& c) {
             return error_of(create_ledger(c, ledger("Petty Cash", "Cash-in-Hand")));
         }},
        {"post_voucher",
         [](const TallyClient& c) { return error_of(post_voucher(c, payment("20240415", 1.0))); }},
    };
    const std::uint16_t closed = closed_loopback_port();
    auto refusing = FakeTally::start();
    ASSERT_TRUE(refusing.has_value());
    (*refusing)->set_default_answer(FakeAnswer::text("<ENVELOPE></ENVELOPE>", 503));
    for (const auto& [name, operation] : operations) {
        // The two settings reach different requests. Without a company, operations that need one
        // fail while asking for the list; with one configured, they fail on their own request. The
        // error kind must be the same either way.
        for (const auto& company :
             {std::optional<std::string>{}, std::optional<std::string>{"ACME Traders"}}) {
            const auto unreachable = operation(client_on(closed, company));
            ASSERT_TRUE(unreachable.has_value()) << name;
            // With nothing listening there is no answer at all, hence Connection; the 503 below is
            // an answer with a failing status, hence Http.
            EXPECT_EQ(unreachable->kind, TallySdkErrorKind::Connection) << name;
            const auto refused = operation(client_on((*refusing)->port(), company));
            ASSERT_TRUE(refused.has_value()) << name;
            EXPECT_EQ(refused->kind, TallySdkErrorKind::Http) << name;
        }
    }
}

TEST_F(TallyOperationsTest, PingIsTrueForAnyReadableAnswer) {
    serve({});
    // Removing the model's responder lets the default answer set next take effect.
    fake_->set_responder({});
    // The status is a success code but the text is no XML, so a ping that tried to parse the
    // answer would fail here. A 503 still makes the ping an error, as the transport test shows.
    fake_->set_default_answer(FakeAnswer::text("not even XML", 204));
    auto pinged = ping_tally(client());
    ASSERT_TRUE(pinged.has_value());
    EXPECT_TRUE(*pinged);
}

}  // namespace
}  // namespace zorvane::tally_client
