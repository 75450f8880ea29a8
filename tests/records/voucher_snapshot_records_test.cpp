// A written voucher snapshot reads back to an equal record, in both forms.
#include <gtest/gtest.h>

#include "records/arguments.h"
#include "records/reply_encoders.h"
#include "records/voucher_snapshot_records.h"

namespace zorvane::records {
namespace {

std::string restore_argument(std::string_view snapshot) {
    // The snapshot is spliced in as a JSON value, not as a quoted string, so the text from
    // encode_reply can be passed back as it is.
    auto payload = parse_arguments(R"({"snapshot":)" + std::string(snapshot) + "}");
    if (!payload) {
        return "error: " + payload.error();
    }
    auto value = take_argument<VoucherSnapshot>(*payload, "tally_restore_voucher", "snapshot");
    return value ? encode_reply(*value) : "error: " + value.error();
}

TEST(VoucherSnapshotRecords, WrittenSnapshotsReadBackUnchanged) {
    // The empty optionals are guid and narration, and the second entry has no bills, so the round
    // trip covers null and an empty list too.
    const VoucherSnapshot snapshot{"42", "7", std::nullopt, "20240601", "Payment", "P-9", std::nullopt,
                                   "Initech Supplies",
                                   {{"Initech Supplies", -3900.0, true, {{"INV-7", "Agst Ref", -3900.0}}},
                                    {"HDFC Bank", 3900.0, false, {}}}};
    const std::string written = encode_reply(snapshot);
    EXPECT_EQ(written,
              R"({"masterId":"42","alterId":"7","guid":null,"date":"20240601","voucherType":"Payment",)"
              R"("voucherNumber":"P-9","narration":null,"partyLedger":"Initech Supplies","entries":[)"
              R"({"ledger":"Initech Supplies","amount":-3900.0,"isParty":true,"bills":[{"name":"INV-7",)"
              R"("billType":"Agst Ref","amount":-3900.0}]},{"ledger":"HDFC Bank","amount":3900.0,)"
              R"("isParty":false,"bills":[]}]})");
    // Equality is checked on the encoded text: reading and writing again must give the same
    // characters, key order included.
    EXPECT_EQ(restore_argument(written), written);
    // The array form reaches down through entries and bills. Reading it gives keyed text again,
    // with the integer 1 written as 1.0.
    EXPECT_EQ(restore_argument(R"(["42","7",null,"20240601","Payment",null,null,null,[["L",1,false,[["B","New Ref",1]]]]])"),
              R"({"masterId":"42","alterId":"7","guid":null,"date":"20240601","voucherType":"Payment",)"
              R"("voucherNumber":null,"narration":null,"partyLedger":null,"entries":[{"ledger":"L",)"
              R"("amount":1.0,"isParty":false,"bills":[{"name":"B","billType":"New Ref","amount":1.0}]}]})");
    // The refusal names alterId, the key right after masterId in the written order.
    EXPECT_EQ(restore_argument(R"({"masterId":"42"})"),
              "error: invalid args `snapshot` for command `tally_restore_voucher`: missing field `alterId`");
}

}  // namespace
}  // namespace zorvane::records
