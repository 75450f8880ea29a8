// The answer of the next-voucher-number command: the number a purchase voucher type's series
// would give the next voucher on a date, with the prefix and the period that hold it.
// Written only. Plain values with their table; any thread.
#pragma once

#include <optional>
#include <string>

#include "records/record_table.h"
#include "records/reply_encoders.h"

namespace zorvane::records {

struct NextVoucherNumber {
    // The type's name as TallyPrime spells it ("Purchase" for the default).
    std::string voucher_type;
    // Prefix, number and suffix of the series.
    std::string number;
    std::string prefix;
    // The first and last day of the numbering period that holds the date (YYYYMMDD);
    // "20991231" for a period without end.
    std::string period_from;
    std::string period_to;

    friend bool operator==(const NextVoucherNumber&, const NextVoucherNumber&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "NextVoucherNumber", records::key("voucherType", &NextVoucherNumber::voucher_type),
            records::key("number", &NextVoucherNumber::number),
            records::key("prefix", &NextVoucherNumber::prefix),
            records::key("periodFrom", &NextVoucherNumber::period_from),
            records::key("periodTo", &NextVoucherNumber::period_to));
        return table;
    }
};

// The record as its object, or null when there is no next number to offer.
[[nodiscard]] inline std::string encode_next_voucher_number_response(
    const std::optional<NextVoucherNumber>& next) {
    return encode_reply(next);
}

}  // namespace zorvane::records
