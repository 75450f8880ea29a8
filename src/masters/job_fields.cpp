#include "src/masters/job_fields.h"

#include "src/util/text.h"

namespace zorvane::masters {

PurchaseCustomFields default_purchase_custom_fields() {
    PurchaseCustomFields fields;
    fields.job_cost_category = "Job No";
    fields.bill_job_udf = UdfField{"BILLCHAJOBNO", "BillCHAJobNo", 274, 788529427};
    fields.voucher_job_udf = UdfField{"STOJOBNO", "STOJobNo", 1003, 788530156};
    fields.line_group_udf = UdfField{"AGGRELN", "AggreLn", 1014, 805307383};
    fields.quantity_udf = UdfField{"CHAQUOTATIONUNITS", "CHAQuotationUnits", 197, 671088838};
    fields.ledger_name_udf = UdfField{"STOALLFLD1", "STOAllFld1", 1015, 788530168};
    return fields;
}

PurchaseCustomFields build_job_udf_specs() {
    PurchaseCustomFields fields = default_purchase_custom_fields();
    fields.line_udfs = true;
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
