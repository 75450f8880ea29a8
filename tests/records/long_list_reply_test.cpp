/*
 * Checks that the long-list encoder produces byte for byte the text encode_reply gives for the
 * same transaction rows, from an empty list to 2000 rows.
 */
#include "records/long_list_reply.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/transaction_records.h"

namespace zorvane::records {
namespace {

TransactionRow row_of(std::size_t index) {
    TransactionRow row;
    row.date = "20240401";
    row.voucher_type = "Payment";
    row.voucher_id = "voucher-" + std::to_string(index);
    row.amount = 100.25 + static_cast<double>(index);
    row.is_debit = index % 2 == 0;
    // Rows far longer than the first ones, so the reply outgrows its estimate, and texts
    // that need escaping.
    if (index > 300) {
        row.narration = std::string(index, 'n') + "\"\\\n\u00e9";
    }
    row.contra_ledgers = {"HDFC Bank", "Input \"IGST\""};
    row.ledger = "Supplier " + std::to_string(index % 7);
    return row;
}

TEST(LongListReply, IsTheReplyEncodeReplyWritesAtEveryLength) {
    // 256 and 257 sit on either side of a power of two. Just the 2000 case reaches index 301,
    // where row_of starts adding narrations that grow with the index and need escaping.
    for (const std::size_t count : {0, 1, 256, 257, 2000}) {
        std::vector<TransactionRow> rows;
        for (std::size_t index = 0; index < count; ++index) {
            rows.push_back(row_of(index));
        }
        EXPECT_EQ(encode_long_list_reply(rows), encode_reply(rows)) << count;
    }
}

}  // namespace
}  // namespace zorvane::records
