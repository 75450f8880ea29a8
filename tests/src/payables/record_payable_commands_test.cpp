// `tally_record_payable` as `zorvane call` runs it: the payable's own company routes every
// request while another is selected, a refused check sends nothing, and the day-book and group
// caches are emptied whenever TallyPrime was written to, also when the recording then failed.
#include "src/payables/record_payable_commands.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/src/masters/masters_fake_tally.h"
#include "tests/support/command_fixture.h"

namespace zorvane::payables {
namespace {

// Fixture that runs the command against a TallyPrime double. SetUp points the configuration at the
// double's port, selects "Other Co" and puts an entry in both caches; each test then calls
// record() for ACME Traders and looks at the reply, the requests the double received and whether
// the cache entries are still there.
class RecordPayableCommand : public testing::CommandFixture {
  protected:
    // The double is built in the constructor, before SetUp, because SetUp needs its port for the
    // configuration.
    RecordPayableCommand() : tally(load_companies()) {}

    // Uses EXPECT rather than ASSERT because a fatal gtest assertion can only return from a void
    // function. If the fixture fails to load, the error is reported and the double starts with no
    // companies.
    static std::vector<fakes::FakeCompany> load_companies() {
        auto companies =
            fakes::load_fake_companies_file(fakes::payable_recording_company_fixture_path());
        EXPECT_TRUE(companies.has_value()) << companies.error();
        return companies.value_or(std::vector<fakes::FakeCompany>{});
    }

    // The order matters: the base fixture is set up before any command is called, and the
    // configuration must be in place before a recording can reach the double. A failed ASSERT here
    // keeps the test body from running.
    void SetUp() override {
        CommandFixture::SetUp();
        ASSERT_EQ(call("tally_set_config",
                       R"({"host":"127.0.0.1","port":)" + std::to_string(tally.fake->port()) + "}"),
                  "null");
        ASSERT_EQ(call("tally_set_company", R"({"company":"Other Co"})"), "null");
        fill_caches();
    }

    // Something in both caches, as a read before the recording would have left it.
    void fill_caches() {
        // An empty group list is enough, since caches_hold_entries() asks whether an entry is
        // present and not what is in it.
        context->tally.store_group_cache("ACME Traders", {});
        // The generation is read at the moment of storing, so the entry counts as current even
        // after an earlier recording emptied the cache; the partial-write test refills that way.
        context->documents->day_book.store_if_current(
            context->documents->day_book.generation(), "ACME Traders", std::nullopt, std::nullopt,
            std::make_shared<const std::vector<tally_client::TallyVoucher>>());
    }

    // True only when both caches hold their entry, so a true result shows that neither was
    // emptied.
    bool caches_hold_entries() const {
        return context->tally.cached_groups("ACME Traders").has_value() &&
               context->documents->day_book.holds_entry();
    }

    // The fields are raw JSON members pasted after a trailing comma, so they must not be empty and
    // must not end in a comma themselves. The blanks round the company name are deliberate input:
    // the recording still has to find ACME Traders.
    std::string record(const std::string& fields) {
        return call("tally_record_payable",
                    R"({"input":{"company":" ACME Traders ","date":"20250405","narration":null,)"
                    R"("createSupplier":false,"supplierGstin":null,"supplierState":null,)"
                    R"("tdsLedger":null,"tdsAmount":null,"settleWith":null,)" +
                        fields + "}}");
    }

    masters::MastersFakeTally tally;
};

TEST_F(RecordPayableCommand, RecordsInThePayablesCompanyAndEmptiesTheCaches) {
    const std::string reply = record(
        R"("invoiceNumber":"INV-502","supplierLedger":"Initech Supplies","expenseLedger":"Rent",)"
        R"("taxableAmount":1000,"gstLines":[])");
    // Parsing with exceptions switched off yields a discarded value for text such as "error: ...".
    // That value is not an object, so the next assertion fails and prints the reply instead of the
    // test throwing.
    const auto result = nlohmann::json::parse(reply, nullptr, false);
    ASSERT_TRUE(result.is_object()) << reply;
    EXPECT_EQ(result["voucherNumber"], "PUR/0001");
    EXPECT_EQ(result["verified"], true);
    // 1000 taxable with no GST lines and no TDS leaves the whole 1000 open on the bill.
    EXPECT_EQ(result["billOutstanding"], 1000.0);
    EXPECT_EQ(result["settlement"], nullptr);
    // Every request must be one the double knows how to answer, so a changed request text shows up
    // here.
    EXPECT_TRUE(tally.model.unanswered_requests().empty());
    // SetUp selected Other Co, so a request that fell back to the selected company would carry
    // that name.
    for (const auto& request : tally.fake->requests()) {
        EXPECT_EQ(request.text.value_or("").find("Other Co"), std::string::npos);
    }
    EXPECT_FALSE(caches_hold_entries());
}

// Each case breaks one field: an invoice number of one blank, a GST head "vat", and a custom field
// tag with markup characters in it. The rest of the input stays valid, so the message can only
// come from that field.
TEST_F(RecordPayableCommand, ARefusedCheckSendsNothing) {
    const std::pair<std::string, std::string> cases[] = {
        {R"("invoiceNumber":" ","supplierLedger":"Initech Supplies","expenseLedger":"Rent",)"
         R"("taxableAmount":1000,"gstLines":[])",
         "error: invoiceNumber is required"},
        {R"("invoiceNumber":"INV-1","supplierLedger":"Initech Supplies","expenseLedger":"Rent",)"
         R"("taxableAmount":1000,"gstLines":[{"head":"vat","ledger":"Input VAT","amount":5}])",
         "error: Invalid GST line: vat / Input VAT"},
        {R"("invoiceNumber":"INV-1","supplierLedger":"Initech Supplies","expenseLedger":"Rent",)"
         R"("taxableAmount":1000,"gstLines":[],"customFields":{"billJobUdf":{"tag":"A><B","desc":"d","index":1}})",
         "error: customFields.billJobUdf.tag must be a plain name, got: A><B"},
    };
    for (const auto& [fields, expected] : cases) {
        EXPECT_EQ(record(fields), expected);
    }
    // The list covers the whole test, so this also relies on the two configuration calls in SetUp
    // sending nothing to the double.
    EXPECT_TRUE(tally.fake->requests().empty());
    EXPECT_TRUE(caches_hold_entries());
}

// The four recordings share one double and one pair of caches, so their order counts: what one
// creates or empties is what the next one finds.
TEST_F(RecordPayableCommand, APartialWriteEmptiesTheCachesAFailureBeforeKeepsThem) {
    // Nothing written: the supplier is missing before anything is created.
    EXPECT_EQ(record(R"("invoiceNumber":"INV-1","supplierLedger":"Nobody","expenseLedger":"Rent",)"
                     R"("taxableAmount":1000,"gstLines":[])"),
              "error: Supplier ledger not found in Tally: Nobody");
    EXPECT_TRUE(caches_hold_entries());

    // An expense ledger created, then the supplier missing: the ledger stays, the caches go.
    EXPECT_EQ(record(R"("invoiceNumber":"INV-1","supplierLedger":"Nobody","expenseLedger":"",)"
                     R"("taxableAmount":0,"expenseLines":[{"ledger":"Courier Charges","amount":70,)"
                     R"("parent":"Indirect Expenses"}],"gstLines":[])"),
              "error: Supplier ledger not found in Tally: Nobody");
    EXPECT_FALSE(caches_hold_entries());
    // The failed recording is not rolled back, so the new ledger must still be in the company;
    // that is why the caches could no longer be trusted to match it.
    const auto acme = tally.model.company("ACME Traders");
    EXPECT_TRUE(std::ranges::any_of(acme->ledgers, [](const fakes::FakeMaster& ledger) {
        return ledger.name == "Courier Charges";
    }));

    // A voucher type that is no purchase type ends it before anything is written.
    fill_caches();
    EXPECT_EQ(
        record(
            R"("invoiceNumber":"INV-2","supplierLedger":"Initech Supplies","expenseLedger":"Rent",)"
            R"("taxableAmount":10,"gstLines":[],"voucherType":"Payment")"),
        "error: Payment is not a Purchase voucher type.");
    EXPECT_TRUE(caches_hold_entries());

    // Bill-wise switched on for the supplier, then the bill to settle is not there.
    EXPECT_EQ(
        record(
            R"("invoiceNumber":"INV-2","supplierLedger":"Initech Supplies","expenseLedger":"Rent",)"
            R"("taxableAmount":10,"gstLines":[],"settleBill":"INV-404")"),
        "error: Initech Supplies has no open bill named INV-404. Settled bills drop out of "
        "Tally's list; check the supplier's bills again.");
    // The reply is an error here too, but the supplier had already been altered, so the entries
    // refilled above must be gone.
    EXPECT_FALSE(caches_hold_entries());
}

}  // namespace
}  // namespace zorvane::payables
