/*
 * Builds the job fields in layers: a default record comes first, the job profile switches on line
 * UDFs and adds two fields to it, and the name lookup hands that profile out.
 */
#include "src/masters/job_fields.h"

#include "src/util/text.h"

namespace zorvane::masters {

PurchaseCustomFields default_purchase_custom_fields() {
    return PurchaseCustomFields{};
}

PurchaseCustomFields build_job_udf_specs() {
    PurchaseCustomFields fields = default_purchase_custom_fields();
    fields.line_udfs = true;
    // Tag, name, index and internal number go together: 553649161 has 1033 in its low 24 bits, for
    // index 1032.
    fields.multi_job_flag_udf = UdfField{"STOMULTIJOB", "STOMultiJob", 1032, 553649161};
    fields.job_list_udf = UdfField{"STOJOBLIST", "STOJobList", 1034, 788530187};
    return fields;
}

std::optional<PurchaseCustomFields> job_udf_specs(std::string_view profile) {
    if (util::ascii_lower(util::trim_unicode_whitespace(profile)) == "morvex") {
        return build_job_udf_specs();
    }
    return std::nullopt;
}

}  // namespace zorvane::masters
