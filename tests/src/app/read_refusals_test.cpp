// Every command that reads the books from TallyPrime, run as `zorvane call` against the
// TallyPrime double: a refusal (TallyPrime's bare "Unknown Request" answer) and a company
// that is not open fail with TallyPrime's words or the "not open" message and exit 1, never
// with empty books; a company that is open but empty still answers empty.
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fakes/fake_company.h"
#include "tests/fakes/fake_company_model.h"
#include "tests/fakes/fake_tally.h"
#include "tests/src/app/zorvane_process.h"
#include "tests/support/temp_folder.h"

namespace zorvane::testing {
namespace {

constexpr std::string_view unknown_request =
    "<RESPONSE>Unknown Request, cannot be processed</RESPONSE>\r\n";
constexpr std::string_view refused =
    "TallyPrime refused the request: Unknown Request, cannot be processed\n";

std::string not_open(std::string_view company) {
    return "The company \"" + std::string(company) +
           "\" is not open in TallyPrime. Open it in TallyPrime and try again.\n";
}

struct ReadCommand {
    std::string name;
    // The JSON arguments for a company.
    std::string (*arguments)(const std::string& company, const std::string& folder);
};

// Each command that exports from TallyPrime, with arguments that reach its reads.
const std::vector<ReadCommand>& read_commands() {
    static const std::vector<ReadCommand> commands{
        {"tally_list_companies", [](const std::string&, const std::string&) { return std::string("{}"); }},
        {"tally_get_company_details",
         [](const std::string& c, const std::string&) { return R"({"company":")" + c + R"("})"; }},
        {"tally_get_company_identity",
         [](const std::string& c, const std::string&) { return R"({"company":")" + c + R"("})"; }},
        {"tally_get_groups",
         [](const std::string& c, const std::string&) { return R"({"company":")" + c + R"("})"; }},
        {"tally_get_ledgers",
         [](const std::string& c, const std::string&) { return R"({"company":")" + c + R"("})"; }},
        {"tally_find_party_ledger",
         [](const std::string& c, const std::string&) {
             return R"({"company":")" + c + R"(","name":"Initech Supplies"})";
         }},
        {"tally_ledger_tds_info",
         [](const std::string& c, const std::string&) {
             return R"({"company":")" + c + R"(","ledger":"Contract Labour"})";
         }},
        {"tally_ledger_settings",
         [](const std::string& c, const std::string&) {
             return R"({"company":")" + c + R"(","name":"Rent"})";
         }},
        {"tally_gst_defaults",
         [](const std::string& c, const std::string&) { return R"({"company":")" + c + R"("})"; }},
        {"tally_get_ledger_transactions",
         [](const std::string& c, const std::string&) {
             return R"({"ledger":"Cash","from":"20240401","to":"20240430","company":")" + c + R"("})";
         }},
        {"tally_ledger_entries",
         [](const std::string& c, const std::string&) {
             return R"({"company":")" + c + R"(","ledger":"Cash","from":"20240401","to":"20240430"})";
         }},
        {"tally_get_group_transactions",
         [](const std::string& c, const std::string&) {
             return R"({"group":"Indirect Expenses","from":"20240401","to":"20240430","company":")" +
                    c + R"("})";
         }},
        {"tally_get_period_transactions",
         [](const std::string& c, const std::string&) {
             return R"({"from":"20240401","to":"20240430","company":")" + c + R"("})";
         }},
        {"tally_find_vouchers",
         [](const std::string& c, const std::string&) {
             return R"({"input":{"company":")" + c +
                    R"(","ledger":"Initech Supplies","from":"20240601","to":"20240630"}})";
         }},
        {"tally_get_balance_sheet",
         [](const std::string& c, const std::string&) { return R"({"params":{"company":")" + c + R"("}})"; }},
        {"tally_get_trial_balance",
         [](const std::string& c, const std::string&) { return R"({"params":{"company":")" + c + R"("}})"; }},
        {"tally_get_trial_balance_summary",
         [](const std::string& c, const std::string&) { return R"({"params":{"company":")" + c + R"("}})"; }},
        {"tally_get_profit_and_loss",
         [](const std::string& c, const std::string&) { return R"({"params":{"company":")" + c + R"("}})"; }},
        {"tally_get_profit_and_loss_summary",
         [](const std::string& c, const std::string&) { return R"({"params":{"company":")" + c + R"("}})"; }},
        {"tally_get_gstr1_summary",
         [](const std::string& c, const std::string&) {
             return R"({"from":"20240601","to":"20240630","company":")" + c + R"("})";
         }},
        {"tally_export_vouchers",
         [](const std::string& c, const std::string& folder) {
             return R"({"params":{"from":"20240401","to":"20240430","company":")" + c +
                    R"(","destPath":")" + folder + R"(/vouchers.csv"}})";
         }},
        {"tally_export_ledgers",
         [](const std::string& c, const std::string& folder) {
             return R"({"params":{"company":")" + c + R"(","destPath":")" + folder + R"(/ledgers.csv"}})";
         }},
        {"tally_bill_status",
         [](const std::string& c, const std::string&) {
             return R"({"company":")" + c +
                    R"(","supplierLedger":"Initech Supplies","billRef":"INV-7","masterId":"9"})";
         }},
        {"tally_open_payables",
         [](const std::string& c, const std::string&) { return R"({"company":")" + c + R"("})"; }},
        {"tally_supplier_on_account",
         [](const std::string& c, const std::string&) {
             return R"({"company":")" + c + R"(","supplier":"Initech Supplies"})";
         }},
        {"tally_job_numbers",
         [](const std::string& c, const std::string&) {
             return R"({"company":")" + c + R"(","date":"20240601"})";
         }},
        {"tally_next_voucher_number",
         [](const std::string& c, const std::string&) {
             return R"({"company":")" + c + R"(","voucherType":"Purchase","date":"20240601"})";
         }},
        {"tally_check_journal",
         [](const std::string& c, const std::string&) {
             return R"({"input":{"company":")" + c +
                    R"(","date":"20240601","narration":"Rent","lines":[{"ledger":"Rent","side":"Dr","amount":100},)"
                    R"({"ledger":"Cash","side":"Cr","amount":100}]}})";
         }},
        {"tally_check_ledger_save",
         [](const std::string& c, const std::string&) {
             return R"({"input":{"company":")" + c + R"(","name":"Rent","parent":"Indirect Expenses"}})";
         }},
        {"expense_vouchers_unattached",
         [](const std::string& c, const std::string&) {
             return R"({"company":")" + c + R"(","from":"20240401","to":"20240430"})";
         }},
    };
    return commands;
}

// The double, its company model and a data folder whose settings point at it.
class ReadRefusals : public ::testing::Test {
  protected:
    TempFolder folder;
    std::unique_ptr<fakes::FakeCompanyModel> model;
    std::unique_ptr<fakes::FakeTally> fake;

    void SetUp() override {
        auto started = fakes::FakeTally::start();
        ASSERT_TRUE(started.has_value());
        fake = std::move(*started);
        std::filesystem::create_directories(folder / "data");
        std::ofstream(folder / "data" / "settings.json")
            << R"({"settings":{"tallyHost":"127.0.0.1","tallyPort":)" << fake->port() << "}}";
    }

    void TearDown() override { fake->stop(); }

    // Serves these companies from now on (the previous model stays until the test ends).
    void serve(std::vector<fakes::FakeCompany> companies) {
        auto next = std::make_unique<fakes::FakeCompanyModel>(std::move(companies));
        next->serve_on(*fake);
        retired.push_back(std::move(model));
        model = std::move(next);
    }

    static std::vector<fakes::FakeCompany> small_company() {
        auto companies = fakes::load_fake_companies_file(fakes::small_company_fixture_path());
        EXPECT_TRUE(companies.has_value());
        return companies.value_or(std::vector<fakes::FakeCompany>{});
    }

    ZorvaneRun call(const ReadCommand& command, const std::string& company) {
        return run_zorvane(folder, "call " + command.name + " '" +
                                       command.arguments(company, (folder / "out").string()) +
                                       "' --data '" + (folder / "data").string() + "'");
    }

  private:
    std::vector<std::unique_ptr<fakes::FakeCompanyModel>> retired;
};

TEST_F(ReadRefusals, TallyPrimesBareRefusalFailsEveryRead) {
    // TallyPrime answers, so the status check finds it reachable, but serves nothing.
    fake->set_responder([](const fakes::RecordedRequest&) -> std::optional<fakes::FakeAnswer> {
        return fakes::FakeAnswer::text(std::string(unknown_request));
    });
    for (const ReadCommand& command : read_commands()) {
        const ZorvaneRun run = call(command, "ACME Traders");
        EXPECT_EQ(run.exit_code, 1) << command.name << ": " << run.out;
        EXPECT_EQ(run.out, "") << command.name;
        EXPECT_EQ(run.err, refused) << command.name;
    }
}

TEST_F(ReadRefusals, ACompanyThatIsNotOpenFailsEveryReadThatNamesIt) {
    for (const ReadCommand& command : read_commands()) {
        auto companies = small_company();
        companies.front().loaded = false;
        serve(std::move(companies));
        const ZorvaneRun run = call(command, "ACME Traders");
        if (command.name == "tally_list_companies") {
            // TallyPrime lists the companies it has open: none.
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(run.out, "[]\n");
            continue;
        }
        EXPECT_EQ(run.exit_code, 1) << command.name << ": " << run.out;
        EXPECT_EQ(run.out, "") << command.name;
        EXPECT_EQ(run.err, not_open("ACME Traders")) << command.name;
    }
}

// A company closed while a command reads: whichever read comes after the close fails the
// command with the "not open" message, also the reads a command makes before its main one
// (GSTR-1 reads the voucher types first, the searches the masters).
TEST_F(ReadRefusals, ACompanyClosedBetweenTwoReadsOfOneCommandFailsIt) {
    for (const ReadCommand& command : read_commands()) {
        if (command.name == "tally_list_companies") {
            continue;
        }
        // How many requests the command makes of an open company.
        serve(small_company());
        const std::size_t before = fake->requests().size();
        const ZorvaneRun open = call(command, "ACME Traders");
        const std::size_t made = fake->requests().size() - before;
        ASSERT_EQ(open.exit_code, 0) << command.name << ": " << open.err;
        for (std::size_t answered = 1; answered < made; ++answered) {
            auto companies = small_company();
            companies.front().closes_after_requests = static_cast<std::int64_t>(answered);
            serve(std::move(companies));
            const ZorvaneRun run = call(command, "ACME Traders");
            const auto refused_reads = model->unanswered_requests();
            ASSERT_FALSE(refused_reads.empty()) << command.name << " closed after " << answered;
            if (run.exit_code == 0) {
                // Only the currency list may go unread: the company details label the
                // currency with its own name then, and vouchers keep their amounts.
                for (const std::string& read : refused_reads) {
                    EXPECT_TRUE(read.ends_with(" Collection CustomCurrencyCollection ") ||
                                read.ends_with(" COLLECTION CustomCurrencyCollection "))
                        << command.name << " closed after " << answered << ": " << run.out;
                }
                continue;
            }
            EXPECT_EQ(run.exit_code, 1) << command.name << " closed after " << answered;
            EXPECT_EQ(run.out, "") << command.name << " closed after " << answered;
            EXPECT_EQ(run.err, not_open("ACME Traders")) << command.name << " closed after " << answered;
        }
    }
}

// An open company without masters, vouchers or report lines: every read answers its empty
// form (a lookup of a named master finds none), never a refusal.
TEST_F(ReadRefusals, AnEmptyCompanyStillReadsAsEmpty) {
    auto companies = fakes::load_fake_companies(
        R"({"companies":[{"name":"Empty Co","guid":"guid-empty","books_from":"20240401",)"
        R"("starting_from":"20240401"}]})");
    ASSERT_TRUE(companies.has_value()) << companies.error();
    serve(std::move(*companies));
    const std::string out = (folder / "out").string();
    const std::map<std::string, std::string> expected{
        {"tally_list_companies", R"(["Empty Co"])"},
        {"tally_get_company_details",
         R"({"name":"Empty Co","formalName":null,"currencyName":null,"currencyLabel":null,)"
         R"("booksFrom":"20240401","startingFrom":"20240401","stateName":null,"countryName":null,)"
         R"("pincode":null,"address":[],"gstRegistrationNumber":null,"gstRegistrationType":null,)"
         R"("incomeTaxNumber":null,"isGstOn":null,"isAccountingOn":null,"isInventoryOn":null,)"
         R"("isMultiCurrencyOn":null,"isBillWiseOn":null,"isInvoicingOn":null})"},
        {"tally_get_company_identity", R"({"guid":"guid-empty","booksFrom":"2024-04-01"})"},
        {"tally_get_groups", "[]"},
        {"tally_get_ledgers", "[]"},
        {"tally_find_party_ledger", "null"},
        {"tally_ledger_tds_info", R"({"tdsApplicable":false,"deducteeType":null,"ledgers":[]})"},
        {"tally_ledger_settings", "null"},
        {"tally_gst_defaults", R"({"company":null,"groups":[]})"},
        {"tally_get_ledger_transactions", "[]"},
        {"tally_ledger_entries", "[]"},
        {"tally_get_group_transactions",
         R"({"resolvedGroups":["Indirect Expenses"],"ledgers":[],"ledgerCount":0,"count":0,)"
         R"("totalAmount":0.0,"truncated":false,"transactions":[]})"},
        {"tally_get_period_transactions",
         R"({"count":0,"totalAmount":0.0,"truncated":false,"transactions":[]})"},
        {"tally_find_vouchers",
         R"({"matched":0,"scanned":0,"truncated":false,"vouchers":[],"ledgerBills":[],"elapsedMs":)"},
        {"tally_get_balance_sheet", R"({"from":null,"to":null,"rowCount":0,"rows":[]})"},
        {"tally_get_trial_balance",
         R"({"from":null,"to":null,"rowCount":0,"totalDebit":0.0,"totalCredit":0.0,"imbalance":0.0,"rows":[]})"},
        {"tally_get_trial_balance_summary",
         R"({"from":null,"to":null,"rowCount":0,"totalDebit":0.0,"totalCredit":0.0,"imbalance":0.0,)"
         R"("topDebit":[],"topCredit":[]})"},
        {"tally_get_profit_and_loss",
         R"({"from":null,"to":null,"rowCount":0,"rows":[],"netProfit":null,"netProfitComputed":false})"},
        {"tally_get_profit_and_loss_summary",
         R"({"from":null,"to":null,"rowCount":0,"netProfit":null,"netProfitComputed":false,"topLines":[]})"},
        {"tally_get_gstr1_summary",
         R"({"from":"20240601","to":"20240630","companyGstin":null,"source":"voucherDerived",)"
         R"("sections":{"b2b":0,"b2cl":0,"b2cs":0,"cdnr":0,"hsn":0,"documents":0},)"
         R"("totals":{"taxableValue":0.0,"igst":0.0,"cgst":0.0,"sgst":0.0,"cess":0.0,"totalTax":0.0},)"
         R"("documents":[],"hasData":false})"},
        {"tally_export_vouchers",
         R"({"path":")" + out + R"(/vouchers.csv","rowCount":0,"columns":["date","voucher_number",)"
         R"("voucher_type","party_ledger_name","party_gstin","place_of_supply","amount","narration"],)"
         R"("byteSize":96,"preview":[]})"},
        {"tally_export_ledgers",
         R"({"path":")" + out + R"(/ledgers.csv","rowCount":0,"columns":["name","parent"],"byteSize":12,"preview":[]})"},
        {"tally_bill_status", R"({"voucherExists":false,"billFound":false,"outstanding":0.0,"payments":[]})"},
        {"tally_open_payables", "[]"},
        {"tally_supplier_on_account", "[]"},
        {"tally_job_numbers", "[]"},
        {"tally_next_voucher_number", "null"},
        {"tally_check_journal", R"(["No ledger named Rent in Tally.","No ledger named Cash in Tally."])"},
        {"tally_check_ledger_save", R"(["No group named Indirect Expenses in Tally."])"},
        {"expense_vouchers_unattached",
         R"({"resolvedGroups":["Indirect Expenses","Direct Expenses"],"ledgerCount":0,"totalInRange":0,)"
         R"("attachedCount":0,"unattachedCount":0,"totalUnattachedAmount":0.0,"truncated":false,"vouchers":[]})"},
    };
    for (const ReadCommand& command : read_commands()) {
        const ZorvaneRun run = call(command, "Empty Co");
        EXPECT_EQ(run.exit_code, 0) << command.name << ": " << run.err;
        ASSERT_TRUE(expected.contains(command.name)) << command.name;
        const std::string& answer = expected.at(command.name);
        if (command.name == "tally_find_vouchers") {
            // The search reports its own duration last.
            EXPECT_TRUE(run.out.starts_with(answer)) << run.out;
            continue;
        }
        EXPECT_EQ(run.out, answer + "\n") << command.name;
    }
    EXPECT_TRUE(model->unanswered_requests().empty());
}

}  // namespace
}  // namespace zorvane::testing
