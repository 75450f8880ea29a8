// The user-defined fields (UDFs) a TallyPrime customisation adds to purchase vouchers for
// jobs, as one named custom-field profile: the exact UDF tags, descriptions, index numbers
// and ids the voucher XML must use. The fields are the payables' records (a payable may
// also give its own); plain values; each call builds a fresh record; any thread.
#pragma once

#include <optional>
#include <string_view>

#include "records/payable_records.h"

namespace zorvane::masters {

// One user-defined field: its tag in TallyPrime's XML (upper case), its name in the TDL
// (DESC), its index number and TallyPrime's internal number (whose low 24 bits are the
// index plus one).
using UdfField = records::UdfField;
using PurchaseCustomFields = records::PurchaseCustomFields;

// The fields a payable uses when it names none: the job cost category "Job No" and the five
// job and line fields, line UDFs off, no multi-job fields.
[[nodiscard]] PurchaseCustomFields default_purchase_custom_fields();

// The job profile: the defaults with line UDFs on and the multi-job flag and job list added.
[[nodiscard]] PurchaseCustomFields build_job_udf_specs();

// The job profile for the name "morvex" (trimmed of Unicode white space, ASCII case aside);
// none for every other name.
[[nodiscard]] std::optional<PurchaseCustomFields> job_udf_specs(std::string_view profile);

}  // namespace zorvane::masters
