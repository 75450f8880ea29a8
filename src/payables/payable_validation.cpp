/*
 * Turns the raw invoice input into a checked payable, stopping at the first check that fails and
 * returning its message. Texts are trimmed, and expense and round-off amounts rounded, before they
 * are tested. Later steps build on earlier ones: the supplier's amount needs the final expense,
 * GST, TDS and round-off values, and the ledger list is gathered from parts already accepted. The
 * connection is looked up last, by the trimmed company name. The small functions at the end turn a
 * failed lookup into an empty value, so the recording can go on without it.
 */
#include "src/payables/payable_validation.h"

#include <cmath>
#include <utility>

#include "src/masters/job_fields.h"
#include "src/payables/gst_profiles.h"
#include "src/payables/purchase_voucher_xml.h"
#include "src/posting/payment_allocations.h"
#include "src/util/text.h"
#include "src/util/yyyymmdd.h"

namespace zorvane::payables {
namespace {

// The first field whose tag would not stand as an element name: "customFields.{key}.tag
// must be a plain name, got: {tag}".
std::expected<void, std::string> check_udf_tags(const PurchaseCustomFields& fields) {
    // Pointers into `fields`, null for an optional field that is absent, so one loop covers
    // required and optional fields without copying them. The order here decides which tag is
    // reported when several are bad.
    const std::pair<std::string_view, const records::UdfField*> named[] = {
        {"billJobUdf", fields.bill_job_udf ? &*fields.bill_job_udf : nullptr},
        {"voucherJobUdf", fields.voucher_job_udf ? &*fields.voucher_job_udf : nullptr},
        {"lineGroupUdf", &fields.line_group_udf},
        {"quantityUdf", &fields.quantity_udf},
        {"ledgerNameUdf", &fields.ledger_name_udf},
        {"multiJobFlagUdf", fields.multi_job_flag_udf ? &*fields.multi_job_flag_udf : nullptr},
        {"jobListUdf", fields.job_list_udf ? &*fields.job_list_udf : nullptr},
    };
    for (const auto& [key, field] : named) {
        if (field != nullptr && !is_plain_udf_tag(field->tag)) {
            return std::unexpected("customFields." + std::string(key) +
                                   ".tag must be a plain name, got: " + field->tag);
        }
    }
    return {};
}

}  // namespace

// Compares with fixed ASCII ranges, so the answer does not depend on the locale and the bytes of a
// non-ASCII letter fail. `Job_2` passes; `2Job` fails on its first character and `Job:2` on the
// colon, which also rules out a namespace prefix.
bool is_plain_udf_tag(std::string_view tag) {
    if (tag.empty() || (tag.front() >= '0' && tag.front() <= '9')) {
        return false;
    }
    for (const char c : tag) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '_') {
            return false;
        }
    }
    return true;
}

std::expected<ValidatedPayable, std::string> validate_payable_input(
    const RecordPayableInput& input, const tally::TallyState& state) {
    ValidatedPayable payable;
    payable.company = util::trimmed_text(input.company);
    if (payable.company.empty()) {
        return std::unexpected(std::string("company is required"));
    }
    const auto date = util::check_yyyymmdd(input.date, "date");
    if (!date) {
        return std::unexpected(date.error());
    }
    payable.date = std::string(*date);
    payable.invoice_number = util::trimmed_text(input.invoice_number);
    if (payable.invoice_number.empty()) {
        return std::unexpected(std::string("invoiceNumber is required"));
    }
    payable.supplier_ledger = util::trimmed_text(input.supplier_ledger);

    // Lines given make the single expense ledger and amount irrelevant, even when blank.
    const bool has_lines = input.expense_lines && !input.expense_lines->empty();
    if (has_lines) {
        payable.expense_lines = collect_rounded_lines(*input.expense_lines);
        payable.expense_parents = collect_payable_records(*input.expense_lines);
    } else {
        // A single expense becomes a list of one, so the checks and sums below handle one shape
        // only.
        payable.expense_lines.push_back(ExpenseLine{util::trimmed_text(input.expense_ledger),
                                                    posting::round_to_cents(input.taxable_amount)});
    }
    bool blank_ledger = payable.supplier_ledger.empty();
    for (const ExpenseLine& line : payable.expense_lines) {
        blank_ledger = blank_ledger || line.ledger.empty();
    }
    if (blank_ledger) {
        return std::unexpected(std::string("supplierLedger and expenseLedger are required"));
    }
    // Tested after rounding: a single taxable amount of 0.004 has become 0.00 by now and is
    // refused.
    for (const ExpenseLine& line : payable.expense_lines) {
        if (line.amount <= 0.0) {
            return std::unexpected(std::string("Every expense amount must be greater than 0"));
        }
    }

    payable.gst_lines = collect_payable_input_lines(input.gst_lines);
    // Sees only the collected lines, which have amounts above zero, so a bad head or blank ledger
    // on a line without an amount does not refuse the invoice.
    for (const GstLine& line : payable.gst_lines) {
        if (!is_gst_head_name(line.head) || util::trim_unicode_whitespace(line.ledger).empty()) {
            return std::unexpected("Invalid GST line: " + line.head + " / " + line.ledger);
        }
    }

    // A missing, zero or negative amount comes to 0.0, meaning no TDS; only a positive one makes
    // the ledger compulsory.
    payable.tds_amount = input.tds_amount && *input.tds_amount > 0.0 ? *input.tds_amount : 0.0;
    payable.tds_ledger = util::trimmed_text_or_none(input.tds_ledger);
    if (payable.tds_amount > 0.0 && !payable.tds_ledger) {
        return std::unexpected(std::string("tdsLedger is required when tdsAmount is set"));
    }

    // Rounding comes first and decides both tests below: 0.004 becomes 0.00 and needs no ledger,
    // while 0.996 becomes 1.00 and is refused. The sign is kept, so -0.40 passes when a ledger is
    // given.
    const double round_off = posting::round_to_cents(input.round_off_amount.value_or(0.0));
    const auto round_off_ledger = util::trimmed_text_or_none(input.round_off_ledger);
    if (std::fabs(round_off) >= 1.0) {
        return std::unexpected(std::string("Round off must be less than 1"));
    }
    if (round_off != 0.0 && !round_off_ledger) {
        return std::unexpected(
            std::string("roundOffLedger is required when roundOffAmount is set"));
    }
    // Dereferencing the ledger relies on the check above, which has already refused a non-zero
    // round-off without one.
    if (round_off != 0.0) {
        payable.round_off = PurchaseRoundOff{*round_off_ledger, round_off};
    }

    // A blank reference date counts as not given and takes the voucher date, but a malformed one
    // is an error and never falls back.
    if (const auto reference = util::trimmed_text_or_none(input.reference_date)) {
        const auto checked = util::check_yyyymmdd(*reference, "referenceDate");
        if (!checked) {
            return std::unexpected(checked.error());
        }
        payable.reference_date = std::string(*checked);
    } else {
        payable.reference_date = payable.date;
    }
    payable.entry_mode = input.entry_mode;

    // A named profile wins over custom fields sent along with it, which are then ignored. An
    // unknown name is refused instead of falling back to them.
    if (const auto profile = util::trimmed_text_or_none(input.field_profile)) {
        auto fields = masters::job_udf_specs(*profile);
        if (!fields) {
            return std::unexpected("Unknown field profile " + *profile);
        }
        payable.custom_fields = std::move(*fields);
    } else {
        payable.custom_fields = input.custom_fields.value_or(PurchaseCustomFields{});
    }
    // A tag is written into the voucher as an element name; anything but a plain name could
    // add elements of its own.
    if (const auto tags = check_udf_tags(payable.custom_fields); !tags) {
        return std::unexpected(tags.error());
    }

    // The same computation the voucher is written with, so the amount checked here is the
    // amount the supplier is credited.
    payable.supplier_amount =
        purchase_amounts(payable.expense_lines, payable.gst_lines, round_off, payable.tds_amount)
            .supplier;
    // Positive expense lines do not settle this by themselves, because TDS and a negative
    // round-off enter the computation too.
    if (payable.supplier_amount <= 0.0) {
        return std::unexpected(std::string("Supplier amount must be greater than 0"));
    }

    payable.voucher_type = util::trimmed_text_or_none(input.voucher_type);
    payable.job_number = util::trimmed_text_or_none(input.job_number);
    payable.job_numbers =
        collect_job_numbers(input.job_numbers.value_or(std::vector<std::string>{}));
    // An expense line list that is present but empty is passed on as none, matching the single
    // expense line built above for that case.
    auto line_jobs = split_jobs_per_line(
        payable.expense_lines,
        has_lines ? input.expense_lines
                  : std::optional<std::vector<records::PayableExpenseLineInput>>{},
        payable.job_numbers);
    if (!line_jobs) {
        return std::unexpected(std::move(line_jobs.error()));
    }
    payable.line_jobs = std::move(*line_jobs);
    payable.voucher_number = util::trimmed_text_or_none(input.voucher_number);

    // Gathered only now, when each part has its final form. A TDS ledger given without an amount
    // is still listed, while a round-off ledger is listed only when the rounded round-off is not
    // zero.
    payable.ledger_names.push_back(payable.supplier_ledger);
    for (const ExpenseLine& line : payable.expense_lines) {
        payable.ledger_names.push_back(line.ledger);
    }
    for (const ExpenseLedgerParent& created : payable.expense_parents) {
        payable.ledger_names.push_back(created.ledger);
    }
    collect_trimmed_strings(payable.gst_lines, payable.ledger_names);
    if (payable.tds_ledger) {
        payable.ledger_names.push_back(*payable.tds_ledger);
    }
    if (payable.round_off) {
        payable.ledger_names.push_back(payable.round_off->ledger);
    }
    for (const ExpenseLedgerParent& created : payable.expense_parents) {
        payable.parent_groups.push_back(created.parent);
    }

    payable.narration = input.narration;
    payable.create_supplier = input.create_supplier;
    payable.supplier_gstin = input.supplier_gstin;
    payable.supplier_state = input.supplier_state;
    payable.settle_with = util::trimmed_text_or_none(input.settle_with);
    payable.settle_bill = util::trimmed_text_or_none(input.settle_bill);
    // The payable keeps its own copy, so the recording stays on this connection even if the shared
    // state changes afterwards.
    payable.connection = tally::tally_connection_for_company(state, payable.company);
    return payable;
}

// A failed lookup and a successful one that found nothing both come out as none, so a caller that
// must report the error has to look at it before calling this.
std::optional<NumberingSeries> voucher_series_or_none(
    std::expected<std::optional<NumberingSeries>, std::string> series) {
    return series ? std::move(*series) : std::nullopt;
}

std::optional<TdsLedgerInfo> tds_details_or_none(
    std::expected<std::optional<TdsLedgerInfo>, std::string> details) {
    return details ? std::move(*details) : std::nullopt;
}

RoundingLedgerMap rounding_ledgers_or_empty(std::expected<RoundingLedgerMap, std::string> ledgers) {
    return ledgers ? std::move(*ledgers) : RoundingLedgerMap{};
}

}  // namespace zorvane::payables
