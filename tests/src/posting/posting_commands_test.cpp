// `tally_post_vouchers` as `zorvane call` runs it: the company argument routes every request,
// the rows come back in order, and the day-book and group caches are emptied exactly when
// TallyPrime's books may have changed.
#include "src/posting/posting_commands.h"

#include <gtest/gtest.h>

#include "tests/src/posting/posting_double.h"
#include "tests/support/command_fixture.h"

namespace zorvane::posting {
namespace {

class PostVouchersCommand : public testing::CommandFixture {
  protected:
    void SetUp() override {
        CommandFixture::SetUp();
        ASSERT_EQ(call("tally_set_config",
                       R"({"host":"127.0.0.1","port":)" + std::to_string(double_.tally.fake->port()) + "}"),
                  "null");
        ASSERT_EQ(call("tally_set_company", R"({"company":"Other Co"})"), "null");
        // Something in both caches, as a read before the posting would have left it.
        context->tally.store_group_cache("ACME Traders", {});
        context->documents->day_book.store_if_current(context->documents->day_book.generation(),
                                                      "ACME Traders", std::nullopt, std::nullopt,
                                                      std::make_shared<const std::vector<tally_client::TallyVoucher>>());
    }

    bool caches_hold_entries() const {
        return context->tally.cached_groups("ACME Traders").has_value() &&
               context->documents->day_book.holds_entry();
    }

    PostingDouble double_;
};

TEST_F(PostVouchersCommand, WritesGoToTheNamedCompanyAndEmptyTheCaches) {
    const std::string reply = call("tally_post_vouchers", R"({"company":"ACME Traders","rows":[
        {"rowId":"row1","date":"20240501","bankLedger":"HDFC Bank","counterpartyLedger":"Initech Supplies",
         "amount":500.40,"direction":"dr","narration":"NEFT A&B","counterpartyParent":"Sundry Creditors"},
        {"rowId":"row2","date":"2024-05-02","bankLedger":"HDFC Bank","counterpartyLedger":"Rent",
         "amount":1,"direction":"dr","narration":""},
        {"rowId":"row3","date":"20240503","bankLedger":"HDFC Bank","counterpartyLedger":"Rent",
         "amount":200000.01,"direction":"dr","narration":""}]})");
    const fakes::FakeCompany acme = double_.acme();
    const std::string first_id = std::to_string(acme.vouchers[acme.vouchers.size() - 2].master_id);
    const std::string last_id = std::to_string(acme.vouchers.back().master_id);
    EXPECT_EQ(reply,
              R"([{"rowId":"row1","ok":true,"message":"Created Payment voucher ()" + first_id +
                  R"x() (against INV-9 (500.40))","voucherType":"Payment","lastVoucherId":")x" + first_id +
                  R"x("},{"rowId":"row2","ok":false,"message":"date must be YYYYMMDD, got: 2024-05-02",)x"
                  R"x("voucherType":null,"lastVoucherId":null},{"rowId":"row3","ok":true,"message":)x"
                  R"x("Created Payment voucher ()x" + last_id + R"x()","voucherType":"Payment","lastVoucherId":")x" +
                  last_id + R"("}])");
    EXPECT_TRUE(double_.tally.model.unanswered_requests().empty());
    for (const auto& request : double_.tally.fake->requests()) {
        EXPECT_EQ(request.text.value_or("").find("Other Co"), std::string::npos);
    }
    EXPECT_EQ(acme.vouchers.back().entries[0].amount, "-200000.01");
    EXPECT_FALSE(context->tally.cached_groups("ACME Traders").has_value());
    EXPECT_FALSE(context->documents->day_book.holds_entry());
}

TEST_F(PostVouchersCommand, NothingCreatedKeepsTheCaches) {
    double_.answer_next_import(import_answer(0, 0, 1, {"Ledger 'Rent' does not exist!"}));
    const std::string reply = call("tally_post_vouchers", R"({"company":"ACME Traders","rows":[
        {"rowId":"a","date":"20240501","bankLedger":"HDFC Bank","counterpartyLedger":"Rent",
         "amount":5,"direction":"dr","narration":""}]})");
    EXPECT_NE(reply.find(R"("ok":false,"message":"Ledger 'Rent' does not exist! Tally response:)"),
              std::string::npos)
        << reply;
    EXPECT_TRUE(caches_hold_entries());
}

TEST_F(PostVouchersCommand, NoRowsIsRefused) {
    EXPECT_EQ(call("tally_post_vouchers", R"({"rows":[]})"), "error: rows is required");
    EXPECT_TRUE(double_.tally.fake->requests().empty());
    EXPECT_TRUE(caches_hold_entries());
}

}  // namespace
}  // namespace zorvane::posting
