/*
 * Turns a purchase specification into one VOUCHER element by appending text fragments to a string.
 * build_voucher_xml first gets its figures from purchase_amounts, then writes the header, the
 * supplier's entry, the expense, GST, TDS and round-off entries, and the user-defined fields.
 * Credits are written as positive amounts and debits as negative ones, so the entries cancel out
 * only while they share the same rounded figures. Fragments passed on as prefix, suffix or
 * description are already finished XML and are not escaped again.
 */
#include "src/payables/purchase_voucher_xml.h"

#include <cmath>

#include "src/posting/payment_allocations.h"
#include "src/tally/tally_names.h"
#include "src/tally/xml_escape.h"
#include "src/util/numbers.h"
#include "src/util/text.h"

namespace zorvane::payables {
namespace {

using posting::round_to_cents;

// Neighbouring rates lie at least 0.075 apart (0.05 and 0.125), more than twice the 0.02 tolerance
// of gst_line_rate, so a ratio can match one rate at most. A new rate must keep that distance, or
// the order of the list starts to matter.
constexpr double usual_gst_rates[] = {0.05, 0.125, 0.25, 0.5, 1.5, 2.5, 3,  5,
                                      6,    9,     12,   14,  18,  20,  28, 40};

std::string amount_text(double value) {
    return util::format_two_decimals(value);
}

// `<tag>escaped text</tag>`.
void element(std::string& out, std::string_view tag, std::string_view text) {
    // Only the text is escaped. The tag goes in as it is, so callers pass literal element names.
    // An empty text still gives an opening and a closing tag.
    out.append("<").append(tag).append(">").append(tally::escape_xml_text(text));
    out.append("</").append(tag).append(">");
}

// The element with the trimmed value, only when that is not empty.
void present_element(std::string& out, std::string_view tag,
                     const std::optional<std::string>& value) {
    if (!value) {
        return;
    }
    const std::string_view trimmed = util::trim_unicode_whitespace(*value);
    if (!trimmed.empty()) {
        element(out, tag, trimmed);
    }
}

std::string view_name(bool invoice_view) {
    return invoice_view ? "Invoice Voucher View" : "Accounting Voucher View";
}

// Written in both views. Unlike present_element, this tests only whether a value is there, so one
// that is present but blank still gets its element. The country depends on the state: without a
// state neither is written.
std::string supplier_gst_block(const SupplierGstDetails& supplier) {
    std::string out;
    if (supplier.registration_type) {
        element(out, "GSTREGISTRATIONTYPE", *supplier.registration_type);
    }
    if (supplier.state) {
        element(out, "STATENAME", *supplier.state);
        out.append("<COUNTRYOFRESIDENCE>India</COUNTRYOFRESIDENCE>");
    }
    if (supplier.place_of_supply) {
        element(out, "PLACEOFSUPPLY", *supplier.place_of_supply);
    }
    return out;
}

// The accounting view needs only the ISINVOICE flag, so the supplier's address and the consignee
// never reach the voucher there, even when the specification holds them.
std::string view_block(const PurchaseVoucherSpec& spec) {
    if (!spec.invoice_view) {
        return "<ISINVOICE>No</ISINVOICE>";
    }
    std::string out;
    element(out, "PARTYNAME", spec.party_ledger);
    if (spec.supplier.gstin) {
        element(out, "PARTYGSTIN", *spec.supplier.gstin);
    }
    if (!spec.supplier.address_lines.empty()) {
        out.append(address_lines_xml(spec.supplier.address_lines));
    }
    // The ledger name stands in only when the mailing name is absent. A mailing name that is
    // present but blank is trimmed to nothing, and then no element is written at all.
    present_element(
        out, "PARTYMAILINGNAME",
        spec.supplier.mailing_name ? spec.supplier.mailing_name : std::optional(spec.party_ledger));
    present_element(out, "PARTYPINCODE", spec.supplier.pincode);
    present_element(out, "BUYERPINNUMBER", spec.supplier.income_tax_number);
    present_element(out, "BASICBASEPARTYNAME", spec.party_ledger);
    if (spec.consignee) {
        const CompanyGstProfile& company = *spec.consignee;
        present_element(out, "BASICBUYERNAME", company.name);
        present_element(out, "CONSIGNEEGSTIN", company.gstin);
        present_element(out, "CONSIGNEEMAILINGNAME", company.name);
        present_element(out, "CONSIGNEEPINCODE", company.pincode);
        present_element(out, "CONSIGNEESTATENAME", company.state);
        present_element(out, "CONSIGNEECOUNTRYNAME", company.country);
        present_element(out, "CONSIGNEEPINNUMBER", company.income_tax_number);
    }
    out.append("<VCHENTRYMODE>Accounting Invoice</VCHENTRYMODE><ISINVOICE>Yes</ISINVOICE>");
    return out;
}

// Groups two fields under one outer tag for a single ledger line: a quantity that is always 1 and
// the ledger's name. It becomes part of the suffix of expense and round-off entries, and is empty
// when the company has no line fields.
std::string line_group_xml(const records::PurchaseCustomFields& fields, std::string_view ledger) {
    if (!fields.line_udfs) {
        return {};
    }
    // The description comes back already escaped for an attribute, so escaping it again here would
    // garble it.
    const auto [tag, description] = udf_tag_name(fields.line_group_udf);
    std::string out = "<UDF:" + tag + ".LIST DESC=\"" + description + "\" INDEX=\"" +
                      std::to_string(fields.line_group_udf.index) + "\">";
    out.append(udf_field_xml(fields.quantity_udf, "Number", "1"));
    out.append(udf_field_xml(fields.ledger_name_udf, "String", ledger));
    return out.append("</UDF:").append(tag).append(".LIST>");
}

// Splits one expense line over jobs. The line's own splits come first, then the voucher's job with
// the whole entry amount. With neither, or with a blank category, the line gets no allocation.
std::string category_block(const PurchaseVoucherSpec& spec, std::size_t line_index, double rounded,
                           double entry_amount) {
    const std::string_view category =
        util::trim_unicode_whitespace(spec.custom_fields.job_cost_category);
    if (category.empty()) {
        return {};
    }
    std::vector<JobSplit> allocations;
    // The list of splits may be shorter than the list of expense lines, so the index is checked
    // before it is used.
    if (line_index < spec.line_jobs.size() && !spec.line_jobs[line_index].empty()) {
        for (const JobSplit& job : spec.line_jobs[line_index]) {
            // Splits are negated to carry the sign of the debit they belong to: 600 and 400 under
            // an entry of -1000.00 become -600.00 and -400.00.
            allocations.push_back(JobSplit{job.job_number, -round_to_cents(job.amount)});
        }
    } else if (spec.voucher_job) {
        allocations.push_back(JobSplit{*spec.voucher_job, entry_amount});
    } else {
        return {};
    }
    std::string out = "<CATEGORYALLOCATIONS.LIST>";
    element(out, "CATEGORY", category);
    // The test uses the rounded line amount, so a line of 0.004, which rounds to zero, is marked
    // No.
    out.append(rounded != 0.0 ? "<ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE>"
                              : "<ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE>");
    out.append(cost_centre_allocations_xml(allocations));
    return out.append("</CATEGORYALLOCATIONS.LIST>");
}

// Gives the suffix of the TDS ledger's entry. Without the ledger's details it is empty, and the
// entry itself is still written.
std::string tds_allocation_xml(const PurchaseVoucherSpec& spec, const PurchaseTds& tds,
                               const PurchaseAmounts& amounts) {
    if (!tds.info) {
        return {};
    }
    std::string out = "<TAXOBJECTALLOCATIONS.LIST>";
    element(out, "CATEGORY", tds.info->nature);
    out.append("<TAXTYPE>TDS</TAXTYPE>");
    element(out, "TAXNAME", tds.tax_name);
    element(out, "PARTYLEDGER", spec.party_ledger);
    // Only the first expense ledger is named, however many lines there are; with no lines the
    // element is empty. Both branches are views, so no temporary string is made.
    element(out, "EXPENSES",
            spec.expense_lines.empty() ? std::string_view{}
                                       : std::string_view(spec.expense_lines.front().ledger));
    out.append("<REFTYPE>New Ref</REFTYPE>");
    if (spec.invoice_view) {
        out.append("<EXEMPTED>Yes</EXEMPTED>");
    }
    out.append("<SUBCATEGORYALLOCATION.LIST><SUBCATEGORY>Income Tax</SUBCATEGORY>");
    element(out, "DUTYLEDGER", tds.ledger);
    out.append("<TAXRATE>").append(format_amount_trimmed(tds.info->rate)).append("</TAXRATE>");
    // The base is the taxable total, before GST and round-off. The tax below is the rounded amount
    // from purchase_amounts, not the rate applied to this base, so it equals the amount of the
    // entry around it.
    out.append("<ASSESSABLEAMOUNT>")
        .append(amount_text(amounts.taxable))
        .append("</ASSESSABLEAMOUNT>");
    out.append("<TAX>")
        .append(amount_text(amounts.tds))
        .append("</TAX></SUBCATEGORYALLOCATION.LIST>");
    if (spec.invoice_view) {
        out.append(subcategory_allocation_xml(
            {"Surcharge", "Education Cess", "Secondary Education Cess"}));
    }
    return out.append("</TAXOBJECTALLOCATIONS.LIST>");
}

// The flag and the job list need at least two job numbers, while the voucher's job is written on
// its own account. Each is also left out when the company has no field for it.
std::string voucher_udfs_xml(const PurchaseVoucherSpec& spec) {
    const records::PurchaseCustomFields& fields = spec.custom_fields;
    const bool several_jobs = spec.job_numbers.size() >= 2;
    std::string out;
    if (several_jobs && fields.multi_job_flag_udf) {
        out.append(udf_field_xml(*fields.multi_job_flag_udf, "Logical", "Yes"));
    }
    if (spec.voucher_job && fields.voucher_job_udf) {
        out.append(udf_field_xml(*fields.voucher_job_udf, "String", *spec.voucher_job));
    }
    if (several_jobs && fields.job_list_udf) {
        out.append(udf_lists_xml(spec.job_numbers, *fields.job_list_udf));
    }
    return out;
}

}  // namespace

// Lines are rounded before they are added because the voucher prints them rounded. Two lines of
// 10.004 give 20.00, the sum of the printed entries; rounding only the sum would give 20.01.
PurchaseAmounts purchase_amounts(const std::vector<ExpenseLine>& expense_lines,
                                 const std::vector<GstLine>& gst_lines, double round_off,
                                 double tds) {
    PurchaseAmounts amounts;
    double taxable = 0.0;
    for (const ExpenseLine& line : expense_lines) {
        taxable += round_to_cents(line.amount);
    }
    amounts.taxable = round_to_cents(taxable);
    double total = amounts.taxable;
    for (const GstLine& line : gst_lines) {
        // One figure is stored per GST line, in order, and the total adds that stored figure.
        // build_voucher_xml relies on the matching index.
        amounts.gst_lines.push_back(round_to_cents(line.amount));
        total += amounts.gst_lines.back();
    }
    amounts.round_off = round_to_cents(round_off);
    // Rounding the sums again removes binary residue. Expenses of 1000.40, two GST lines of 90.04
    // and a round-off of -0.48 give a gross of 1180.00; a TDS of 100.04 then leaves 1079.96 for
    // the supplier.
    amounts.gross = round_to_cents(total + amounts.round_off);
    amounts.tds = round_to_cents(tds);
    amounts.supplier = round_to_cents(amounts.gross - amounts.tds);
    return amounts;
}

// Two loops keep the zeros of whole numbers: 100 becomes "100.000", then "100.", then "100". A
// single loop removing both characters would go on to "1".
std::string format_amount_trimmed(double value) {
    std::string text = util::format_fixed(value, 3);
    while (text.ends_with('0')) {
        text.pop_back();
    }
    while (text.ends_with('.')) {
        text.pop_back();
    }
    return text;
}

// A percentage in the ledger's name wins over the amounts, even when the two disagree.
std::optional<double> gst_line_rate(std::string_view ledger, double amount, double taxable) {
    if (const auto named = parse_percent_value(ledger)) {
        return named;
    }
    // Written as a negation so that a NaN is turned away along with zero and negative totals,
    // before the division.
    if (!(taxable > 0.0)) {
        return std::nullopt;
    }
    const double ratio = amount / taxable * 100.0;
    for (const double rate : usual_gst_rates) {
        // A tax of 90.10 on 1000 gives a ratio of 9.01 and is taken as 9. A tax of 70 gives 7,
        // which is near no listed rate and is returned as it is.
        if (std::fabs(rate - ratio) < 0.02) {
            return rate;
        }
    }
    return round_to_cents(ratio);
}

// Writes a ledger entry for either view; the view decides the element name and the extra fields.
// The prefix lands before the ledger name and the suffix after the amounts, both unescaped.
std::string ledger_entry_xml(const RoundingLedgerMap& rounding_ledgers, bool invoice_view,
                             std::string_view ledger, double amount, bool is_supplier,
                             std::string_view prefix, std::string_view suffix) {
    const bool invoice_line = invoice_view && !is_supplier;
    std::string out = invoice_view ? "<LEDGERENTRIES.LIST>" : "<ALLLEDGERENTRIES.LIST>";
    out.append(prefix);
    if (invoice_line) {
        // The map is keyed by normalised names, as next_rounding_row stores them, so the lookup
        // must normalise in the same way.
        const auto rounding = rounding_ledgers.find(tally::normalize_tally_name(ledger));
        if (rounding != rounding_ledgers.end()) {
            std::string method = tally::escape_xml_text(rounding->second.method);
            // TallyPrime's own mark in the method goes back as it came.
            for (std::size_t at = method.find("&amp;#4;"); at != std::string::npos;
                 at = method.find("&amp;#4;", at + 4)) {
                // Eight characters shrink to four, and the next search starts just past them. The
                // method is escaped first, and only this one sequence is then undone.
                method.replace(at, 8, "&#4;");
            }
            out.append("<ROUNDTYPE>").append(method).append("</ROUNDTYPE>");
            // A limit of zero also stands for one that was missing or unreadable, so no element is
            // written for it.
            if (rounding->second.limit > 0.0) {
                out.append("<ROUNDLIMIT>").append(format_amount_trimmed(rounding->second.limit));
                out.append("</ROUNDLIMIT>");
            }
        }
    }
    element(out, "LEDGERNAME", ledger);
    // In the invoice view each entry except the supplier's is marked Yes, whatever its sign. In
    // the accounting view the sign decides: an expense of -1000.00 gets Yes, a TDS credit of
    // 100.04 gets No.
    const bool deemed_positive = invoice_view ? invoice_line : (amount < 0.0 && !is_supplier);
    out.append(deemed_positive ? "<ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE>"
                               : "<ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE>");
    out.append(is_supplier ? "<ISPARTYLEDGER>Yes</ISPARTYLEDGER>"
                           : "<ISPARTYLEDGER>No</ISPARTYLEDGER>");
    out.append("<AMOUNT>").append(amount_text(amount)).append("</AMOUNT>");
    if (invoice_line) {
        out.append("<VATEXPAMOUNT>").append(amount_text(amount)).append("</VATEXPAMOUNT>");
    }
    out.append(suffix);
    return out.append(invoice_view ? "</LEDGERENTRIES.LIST>" : "</ALLLEDGERENTRIES.LIST>");
}

// Called with the gross and, when there is TDS, again with the negated TDS. Both parts choose the
// same bill name, so 1180.00 and -100.04 leave 1079.96 open on one bill.
std::string bill_allocation_xml(const PurchaseVoucherSpec& spec, double amount) {
    std::string out = "<BILLALLOCATIONS.LIST>";
    element(out, "NAME", spec.settle_bill ? *spec.settle_bill : spec.reference);
    out.append(spec.settle_bill ? "<BILLTYPE>Agst Ref</BILLTYPE>" : "<BILLTYPE>New Ref</BILLTYPE>");
    out.append("<AMOUNT>").append(amount_text(amount)).append("</AMOUNT>");
    if (spec.voucher_job && spec.custom_fields.bill_job_udf) {
        out.append(udf_field_xml(*spec.custom_fields.bill_job_udf, "String", *spec.voucher_job));
    }
    return out.append("</BILLALLOCATIONS.LIST>");
}

// An id takes precedence over the tag and description. Callers put both results straight into tags
// and attributes, so the escaping of the description has to happen here.
std::pair<std::string, std::string> udf_tag_name(const records::UdfField& field) {
    if (field.id) {
        return {"_UDF_" + std::to_string(*field.id), ""};
    }
    return {field.tag, "`" + tally::escape_xml_attr(field.desc) + "`"};
}

// The value sits in an inner element with the same tag as the list around it. The value is escaped
// here, but the type word is not, so it must be a plain literal.
std::string udf_field_xml(const records::UdfField& field, std::string_view type_word,
                          std::string_view value) {
    const auto [tag, description] = udf_tag_name(field);
    std::string out = "<UDF:" + tag + ".LIST DESC=\"" + description + "\" ISLIST=\"YES\" TYPE=\"";
    out.append(type_word).append("\" INDEX=\"").append(std::to_string(field.index)).append("\">");
    out.append("<UDF:").append(tag).append(" DESC=\"").append(description).append("\">");
    out.append(tally::escape_xml_text(value)).append("</UDF:").append(tag).append(">");
    return out.append("</UDF:").append(tag).append(".LIST>");
}

std::string address_lines_xml(const std::vector<std::string>& lines) {
    std::string out = "<ADDRESS.LIST TYPE=\"String\">";
    for (const std::string& line : lines) {
        element(out, "ADDRESS", line);
    }
    return out.append("</ADDRESS.LIST>");
}

// Differs from udf_field_xml in holding one inner element per job inside a single list, all under
// the same index, with the type fixed as String.
std::string udf_lists_xml(const std::vector<std::string>& jobs, const records::UdfField& field) {
    const auto [tag, description] = udf_tag_name(field);
    std::string out = "<UDF:" + tag + ".LIST DESC=\"" + description +
                      "\" ISLIST=\"YES\" TYPE=\"String\" INDEX=\"" + std::to_string(field.index) +
                      "\">";
    for (const std::string& job : jobs) {
        out.append("<UDF:").append(tag).append(" DESC=\"").append(description).append("\">");
        out.append(tally::escape_xml_text(job)).append("</UDF:").append(tag).append(">");
    }
    return out.append("</UDF:").append(tag).append(".LIST>");
}

// Amounts are printed with the sign they arrive with; category_block has already negated them and
// supplies the element around them.
std::string cost_centre_allocations_xml(const std::vector<JobSplit>& allocations) {
    std::string out;
    for (const JobSplit& allocation : allocations) {
        out.append("<COSTCENTREALLOCATIONS.LIST>");
        element(out, "NAME", allocation.job_number);
        out.append("<AMOUNT>").append(amount_text(allocation.amount)).append("</AMOUNT>");
        out.append("</COSTCENTREALLOCATIONS.LIST>");
    }
    return out;
}

std::string subcategory_allocation_xml(const std::vector<std::string_view>& words) {
    std::string out;
    for (const std::string_view word : words) {
        out.append("<SUBCATEGORYALLOCATION.LIST>");
        element(out, "SUBCATEGORY", word);
        out.append("</SUBCATEGORYALLOCATION.LIST>");
    }
    return out;
}

std::string build_voucher_xml(const PurchaseVoucherSpec& spec) {
    // An absent round-off or TDS counts as zero, so the same computation serves vouchers with and
    // without them.
    const double round_off_given = spec.round_off ? spec.round_off->amount : 0.0;
    const double tds_given = spec.tds ? spec.tds->amount : 0.0;
    const PurchaseAmounts amounts =
        purchase_amounts(spec.expense_lines, spec.gst_lines, round_off_given, tds_given);
    const std::string view = view_name(spec.invoice_view);

    std::string out = "<VOUCHER VCHTYPE=\"" + tally::escape_xml_attr(spec.voucher_type) +
                      "\" ACTION=\"Create\" OBJVIEW=\"" + view + "\">";
    // The date is appended unescaped, which relies on the specification holding a checked YYYYMMDD
    // text.
    out.append("<DATE>").append(spec.date).append("</DATE>");
    out.append("<EFFECTIVEDATE>").append(spec.date).append("</EFFECTIVEDATE>");
    element(out, "VOUCHERTYPENAME", spec.voucher_type);
    if (spec.voucher_number) {
        element(out, "VOUCHERNUMBER", *spec.voucher_number);
    }
    element(out, "REFERENCE", spec.reference);
    out.append("<REFERENCEDATE>").append(spec.reference_date).append("</REFERENCEDATE>");
    element(out, "PARTYLEDGERNAME", spec.party_ledger);
    out.append(supplier_gst_block(spec.supplier));
    out.append("<PERSISTEDVIEW>").append(view).append("</PERSISTEDVIEW>");
    out.append(view_block(spec));
    element(out, "NARRATION", spec.narration);

    // The supplier: credited the gross less the TDS, through the bill and the TDS's part of it.
    std::string bills = bill_allocation_xml(spec, amounts.gross);
    // The bill parts must add up to the supplier's entry, which is the gross less the TDS, so the
    // deduction appears as a negative part.
    if (amounts.tds > 0.0) {
        bills.append(bill_allocation_xml(spec, -amounts.tds));
    }
    out.append(ledger_entry_xml(spec.rounding_ledgers, spec.invoice_view, spec.party_ledger,
                                amounts.supplier, true, {}, bills));

    for (std::size_t index = 0; index < spec.expense_lines.size(); ++index) {
        const ExpenseLine& line = spec.expense_lines[index];
        const double rounded = round_to_cents(line.amount);
        const double entry_amount = -std::fabs(rounded);
        // The cost-centre allocation precedes the user-defined group within the entry's suffix.
        const std::string suffix = category_block(spec, index, rounded, entry_amount) +
                                   line_group_xml(spec.custom_fields, line.ledger);
        out.append(ledger_entry_xml(spec.rounding_ledgers, spec.invoice_view, line.ledger,
                                    entry_amount, false, {}, suffix));
    }

    for (std::size_t index = 0; index < spec.gst_lines.size(); ++index) {
        // The name is trimmed once, and the same text is used for the rate, the rounding lookup
        // and the entry.
        const std::string ledger(util::trim_unicode_whitespace(spec.gst_lines[index].ledger));
        std::string prefix;
        if (spec.invoice_view) {
            if (const auto rate =
                    gst_line_rate(ledger, spec.gst_lines[index].amount, amounts.taxable)) {
                prefix = "<RATEOFINVOICETAX.LIST TYPE=\"Number\"><RATEOFINVOICETAX>" +
                         format_amount_trimmed(*rate) +
                         "</RATEOFINVOICETAX></RATEOFINVOICETAX.LIST>";
            }
        }
        out.append(ledger_entry_xml(spec.rounding_ledgers, spec.invoice_view, ledger,
                                    -std::fabs(amounts.gst_lines[index]), false, prefix, {}));
    }

    // Tests the rounded figure, as the bill part above does, so both appear or neither. A TDS of
    // 0.004 rounds to zero and leaves no trace in the voucher.
    if (spec.tds && amounts.tds > 0.0) {
        out.append(ledger_entry_xml(spec.rounding_ledgers, spec.invoice_view, spec.tds->ledger,
                                    amounts.tds, false, {},
                                    tds_allocation_xml(spec, *spec.tds, amounts)));
    }

    // The sign is turned because a positive round-off raises the gross and must be debited: 0.48
    // is written as -0.48, and -0.48 as a credit of 0.48.
    if (spec.round_off && amounts.round_off != 0.0) {
        out.append(ledger_entry_xml(spec.rounding_ledgers, spec.invoice_view,
                                    spec.round_off->ledger, -amounts.round_off, false, {},
                                    line_group_xml(spec.custom_fields, spec.round_off->ledger)));
    }

    out.append(voucher_udfs_xml(spec));
    return out.append("</VOUCHER>");
}

}  // namespace zorvane::payables
