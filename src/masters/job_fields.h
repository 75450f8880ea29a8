// The user-defined fields (UDFs) a TallyPrime customisation adds to purchase vouchers for
// jobs, as one named custom-field profile: the exact UDF tags, descriptions, index numbers
// and ids the voucher XML must use. Plain values; each call builds a fresh record; any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvane::masters {

// One user-defined field: its tag in TallyPrime's XML (upper case), its name in the TDL
// (DESC), its index number and TallyPrime's internal number (whose low 24 bits are the
// index plus one).
struct UdfField {
    std::string tag;
    std::string desc;
    std::uint32_t index = 0;
    std::optional<std::uint64_t> id;

    friend bool operator==(const UdfField&, const UdfField&) = default;
};

struct PurchaseCustomFields {
    std::optional<std::string> job_cost_category;
    std::optional<UdfField> bill_job_udf;
    std::optional<UdfField> voucher_job_udf;
    bool line_udfs = false;
    std::optional<UdfField> line_group_udf;
    std::optional<UdfField> quantity_udf;
    std::optional<UdfField> ledger_name_udf;
    std::optional<UdfField> multi_job_flag_udf;
    std::optional<UdfField> job_list_udf;

    friend bool operator==(const PurchaseCustomFields&, const PurchaseCustomFields&) = default;
};

// The fields a payable uses when it names none: the job cost category "Job No" and the five
// job and line fields, line UDFs off, no multi-job fields.
[[nodiscard]] PurchaseCustomFields default_purchase_custom_fields();

// The job profile: the defaults with line UDFs on and the multi-job flag and job list added.
[[nodiscard]] PurchaseCustomFields build_job_udf_specs();

// The job profile for the name "morvex" (trimmed of Unicode white space, ASCII case aside);
// none for every other name.
[[nodiscard]] std::optional<PurchaseCustomFields> job_udf_specs(std::string_view profile);

}  // namespace zorvane::masters
