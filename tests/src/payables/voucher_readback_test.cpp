// Reading a posted voucher back by its MasterID, optionally on one day, against the double.
#include "src/payables/voucher_readback.h"

#include <gtest/gtest.h>

#include "tests/src/masters/masters_fake_tally.h"

namespace zorvane::payables {
namespace {

// The posting company, its payment P-9 (MasterID 50) moved to 5 April 2025.
std::vector<fakes::FakeCompany> companies_with_april_payment() {
    auto companies = fakes::load_fake_companies_file(fakes::posting_company_fixture_path());
    EXPECT_TRUE(companies.has_value()) << companies.error();
    // A fixed, known date gives the day-limited test a day that matches and two neighbours, 4 and
    // 6 April, that do not.
    for (fakes::FakeVoucher& voucher : companies->front().vouchers) {
        if (voucher.master_id == 50) {
            voucher.date = "20250405";
        }
    }
    return *companies;
}

// Binds the company, the connection and the runtime, so that a test passes only the MasterID and
// the date.
struct ReadbackDouble : masters::MastersFakeTally {
    ReadbackDouble() : MastersFakeTally(companies_with_april_payment()) {}

    // The result has three outcomes: an error when the input is refused or the request fails, an
    // empty optional when the read worked but found no such voucher, and otherwise the voucher's
    // XML text.
    [[nodiscard]] std::expected<std::optional<std::string>, std::string> read(
        std::string_view master_id, const std::optional<std::string>& date) {
        return fetch_voucher_by_master_id(connection("ACME Traders"), "ACME Traders", master_id,
                                          date, harness.runtime);
    }

    // Needs at least one request to have been sent, because back() on an empty list is undefined;
    // call it after a read that was not refused.
    [[nodiscard]] std::string last_request() const {
        return fake->requests().back().text.value_or("");
    }
};

TEST(VoucherReadback, ReadsTheVoucherElementByMasterId) {
    ReadbackDouble tally;
    // A leading plus sign is accepted and dropped: "+50" is asked for as 50 in the request checked
    // below.
    const auto read = tally.read("+50", std::nullopt);
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_TRUE(read->has_value());
    // The reader hands back the voucher element alone, from its opening to its closing tag,
    // without the envelope round it.
    EXPECT_TRUE((*read)->starts_with("<VOUCHER ")) << **read;
    EXPECT_TRUE((*read)->ends_with("</VOUCHER>")) << **read;
    EXPECT_NE((*read)->find("<VOUCHERNUMBER>P-9</VOUCHERNUMBER>"), std::string::npos) << **read;
    // The double writes the number with a leading blank, and the element is returned as it stands,
    // blank included.
    EXPECT_NE((*read)->find("<MASTERID TYPE=\"Number\"> 50</MASTERID>"), std::string::npos) << **read;

    const std::string request = tally.last_request();
    EXPECT_NE(request.find("<ID>PayableVoucher</ID>"), std::string::npos) << request;
    EXPECT_NE(request.find("$MasterID = 50</SYSTEM>"), std::string::npos) << request;
    // The bill allocations and ledger entries have to be asked for by name; this pins the place
    // where the two lists of fields meet.
    EXPECT_NE(request.find("AllLedgerEntries.BillAllocations.Name, LedgerEntries.LedgerName"),
              std::string::npos)
        << request;
    // Without a date the request must not carry a period at all.
    EXPECT_EQ(request.find("SVFROMDATE"), std::string::npos) << request;

    // An unknown MasterID is a successful read with nothing in it, not an error.
    const auto none = tally.read("4711", std::nullopt);
    ASSERT_TRUE(none.has_value()) << none.error();
    EXPECT_FALSE(none->has_value());
}

TEST(VoucherReadback, ADateLimitsTheReadToThatDay) {
    ReadbackDouble tally;
    // The blanks round the date are trimmed before it is checked, and 20250405 goes out as
    // 05-Apr-2025.
    const auto read = tally.read("50", " 20250405 ");
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_TRUE(read->has_value());
    const std::string request = tally.last_request();
    // The same day is both the first and the last day of the period, and the two dates close the
    // static variables.
    EXPECT_NE(request.find("<SVFROMDATE TYPE=\"Date\">05-Apr-2025</SVFROMDATE>"
                           "<SVTODATE TYPE=\"Date\">05-Apr-2025</SVTODATE></STATICVARIABLES>"),
              std::string::npos)
        << request;

    // The day before and the day after show that both ends of the period take effect. The voucher
    // exists, yet the read comes back empty and without an error.
    for (const std::string day : {"20250404", "20250406"}) {
        const auto elsewhere = tally.read("50", day);
        ASSERT_TRUE(elsewhere.has_value()) << elsewhere.error();
        EXPECT_FALSE(elsewhere->has_value()) << day;
    }
}

TEST(VoucherReadback, BadMasterIdsAndDatesSendNothing) {
    ReadbackDouble tally;
    struct Case {
        std::string master_id;
        std::optional<std::string> date;
        std::string error;
    };
    // A MasterID needs digits after an optional plus, and the value must fit: the twenty nines
    // exceed even an unsigned 64-bit number. A date must be eight digits and a real day, so 30
    // February is refused. An empty date is refused as well; only a date that is not given means
    // no limit.
    const Case refused[] = {
        {"", std::nullopt, "Invalid MasterID: "},
        {"+", std::nullopt, "Invalid MasterID: +"},
        {"-5", std::nullopt, "Invalid MasterID: -5"},
        {"4x", std::nullopt, "Invalid MasterID: 4x"},
        {"99999999999999999999", std::nullopt, "Invalid MasterID: 99999999999999999999"},
        {"50", "2025-04-05", "Invalid voucher date: 2025-04-05"},
        {"50", "20250230", "Invalid voucher date: 20250230"},
        {"50", "", "Invalid voucher date: "},
    };
    for (const Case& item : refused) {
        const auto read = tally.read(item.master_id, item.date);
        // Has to be fatal, because reading error() from a result that holds a value is undefined.
        ASSERT_FALSE(read.has_value()) << item.master_id;
        EXPECT_EQ(read.error(), item.error);
    }
    // Checked once after the loop, so it covers every refused case.
    EXPECT_TRUE(tally.fake->requests().empty());
}

}  // namespace
}  // namespace zorvane::payables
