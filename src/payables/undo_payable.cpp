/*
 * Finds a voucher by its MasterID, matches it against the caller's supplier, type and bill, has it
 * deleted by an import request and reads it again to confirm. The checks that can refuse the
 * voucher come before the delete goes out, so their failures leave the outcome's flag false; once
 * it goes out, returns carry the flag as true. The optional bill-wise step runs last, because the
 * purchase's own bill would otherwise still count as open. Report lines collect along the way and
 * are joined at the end.
 */
#include "src/payables/undo_payable.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "src/masters/master_lookups.h"
#include "src/payables/ledger_lookups.h"
#include "src/payables/payable_bills.h"
#include "src/payables/payment_repointing.h"
#include "src/payables/voucher_readback.h"
#include "src/posting/voucher_snapshot.h"
#include "src/tally/collection_envelopes.h"
#include "src/tally/export_import_runners.h"
#include "src/tally/import_answer.h"
#include "src/tally/tally_names.h"
#include "src/tally/xml_escape.h"
#include "src/tally/xml_tag_readers.h"
#include "src/util/numbers.h"
#include "src/util/text.h"

namespace zorvane::payables {
namespace {

// How far the bill's outstanding amount may stand from what the purchase credited before
// the bill counts as paid into: a rupee of rounding, and no more than a rounding error past
// it (100.30 − 99.30 is a hair above 1 in binary).
constexpr double allowed_difference = 1.0 + 1e-6;

// An absent type and a blank one both become "Purchase", so the match, the delete request and the
// messages work with one non-empty name.
std::string effective_type(const std::optional<std::string>& voucher_type) {
    const std::string type = util::trimmed_text(voucher_type.value_or(""));
    return type.empty() ? "Purchase" : type;
}

// Whether the voucher read by MasterID is the purchase the caller means: its party is the
// supplier (comparison form), its type the effective type (ASCII case aside), and one of its
// bill allocations, on whichever entry list, names the bill.
bool is_the_purchase(std::string_view element, const posting::VoucherSnapshot& voucher,
                     std::string_view supplier, std::string_view type, std::string_view bill) {
    // The party is tested first because the comparison after it dereferences it; a voucher without
    // a party ledger never matches.
    if (!voucher.party_ledger ||
        tally::normalize_tally_name(*voucher.party_ledger) != tally::normalize_tally_name(supplier) ||
        !util::ascii_iequals(util::trim_unicode_whitespace(voucher.voucher_type), type)) {
        return false;
    }
    // An allocation without a NAME is passed over, and a voucher without allocations gives false,
    // so a voucher that names no bill is refused.
    const auto allocations = tally::xml_plain_elements(element, "BILLALLOCATIONS.LIST");
    return std::ranges::any_of(allocations, [&](std::string_view allocation) {
        const auto name = tally::xml_first_tag_text(allocation, "NAME");
        return name && util::ascii_iequals(*name, bill);
    });
}

// TAGNAME and TAGVALUE pick the voucher by its MasterID, so the element needs no body. The values
// are escaped because a type name may hold characters such as "&" or a double quote, which would
// break the attribute.
std::string delete_voucher_xml(std::string_view date, std::string_view master_id,
                               std::string_view type) {
    return "<VOUCHER DATE=\"" + tally::escape_xml_attr(date) + "\" TAGNAME=\"MasterID\" TAGVALUE=\"" +
           tally::escape_xml_attr(master_id) + "\" VCHTYPE=\"" + tally::escape_xml_attr(type) +
           "\" ACTION=\"Delete\"></VOUCHER>";
}

// Switches bill-wise off on the supplier's ledger when it is on and the supplier has no open
// bill left: the line to report, none when there is nothing to say, or the failure.
std::expected<std::optional<std::string>, std::string> switch_billwise_off(
    const tally::TallyConnection& connection, std::string_view company, std::string_view supplier,
    tally::GatewayRuntime& runtime) {
    const auto lookup = masters::fetch_ledgers_and_groups(connection, company, runtime);
    if (!lookup) {
        return std::unexpected(lookup.error());
    }
    const LedgerRecord* ledger = tally::find_by_normalized_name(lookup->ledgers, supplier);
    // An unknown ledger or one with bill-wise already off is no failure: nothing is altered and no
    // line is reported, so repeating the undo is harmless here.
    if (ledger == nullptr || !ledger->is_bill_wise_on) {
        return std::optional<std::string>{};
    }
    const auto bills = masters::fetch_open_bills(connection, company, ledger->name, runtime);
    if (!bills) {
        return std::unexpected(bills.error());
    }
    // Payables recorded since are tracked by their bills; switching bill-wise off would lose them.
    if (std::ranges::any_of(*bills, [](const masters::LedgerBill& bill) {
            // Only an amount strictly above the threshold counts as open; a remainder at or below
            // it does not hold the setting on.
            return bill.outstanding > settled_below;
        })) {
        // Keeping the setting is a successful result with a line to report, so the undo as a whole
        // still succeeds.
        return "kept bill-wise on for " + ledger->name + ": it has other open bills";
    }
    const auto switched = set_ledger_billwise(connection, company, *ledger, false, runtime);
    if (!switched) {
        return std::unexpected(switched.error());
    }
    return "turned bill-wise back off on " + ledger->name;
}

}  // namespace

UndoOutcome tally_undo_payable_blocking(const tally::TallyConnection& connection,
                                        std::string_view company, const UndoPayableInput& request,
                                        tally::GatewayRuntime& runtime) {
    const std::string supplier = util::trimmed_text(request.supplier_ledger);
    const std::string master_id = util::trimmed_text(request.master_id);
    const std::string bill_ref = util::trimmed_text(request.bill_ref);
    const std::string settled_bill = util::trimmed_text(request.settled_bill.value_or(""));
    const std::string type = effective_type(request.voucher_type);

    // A failed read ends the undo at once; it must not be mistaken for a voucher that is gone.
    auto found = fetch_voucher_by_master_id(connection, company, request.master_id, request.date, runtime);
    if (!found) {
        return {std::unexpected(std::move(found.error()))};
    }
    const bool found_on_its_day = found->has_value();
    if (!found_on_its_day) {
        // The voucher may stand on another day than the caller's, so an empty answer for that day
        // is not yet proof that it is gone.
        found = fetch_voucher_by_master_id(connection, company, request.master_id, std::nullopt, runtime);
        if (!found) {
            return {std::unexpected(std::move(found.error()))};
        }
    }

    std::vector<std::string> lines;
    bool deleted = false;
    bool sent = false;
    if (!found->has_value()) {
        // A voucher already gone is reported rather than failed, so a repeated undo still reaches
        // the bill-wise step below.
        lines.push_back(type + " voucher " + master_id + " was already gone");
    } else {
        // This refers into `found`, which must not be reassigned while the element is in use.
        const std::string& element = **found;
        const auto voucher = posting::parse_voucher_element(element);
        // A purchase that settled a bill paid ahead is looked up by that bill's name in its
        // allocations; otherwise the purchase's own reference is expected.
        const std::string& bill = settled_bill.empty() ? bill_ref : settled_bill;
        if (!voucher || !is_the_purchase(element, *voucher, supplier, type, bill)) {
            return {std::unexpected("Voucher " + master_id + " in Tally is not the " + type + " of " +
                                    supplier + " for bill " + bill_ref + "; nothing was deleted.")};
        }
        // The open-bill test applies only to a purchase that raised its own bill. One that settled
        // an earlier bill is deleted without looking at outstanding amounts.
        if (settled_bill.empty()) {
            const auto bills = masters::fetch_open_bills(connection, company, supplier, runtime);
            if (!bills) {
                return {std::unexpected(bills.error())};
            }
            const masters::LedgerBill* open = find_open_bill(*bills, bill_ref);
            // A bill missing from the open bills is taken as fully paid, and the delete is
            // refused.
            if (open == nullptr) {
                return {std::unexpected(bill_ref +
                                        " is already fully paid in Tally. Reverse the payment "
                                        "before deleting the payable.")};
            }
            // The difference counts in both directions. With 1180.00 credited, 1179.50 outstanding
            // differs by 0.50 and passes, while 1000.00 differs by 180.00 and is refused as partly
            // paid.
            if (std::fabs(open->outstanding - request.party_amount) > allowed_difference) {
                return {std::unexpected("Payments are already allocated against " + open->name + " (" +
                                        util::format_two_decimals(open->outstanding) + " of " +
                                        util::format_two_decimals(request.party_amount) +
                                        " outstanding). Reverse those payments first.")};
            }
        }
        // The voucher is named by the day TallyPrime holds it on, which the caller's date
        // may miss when the voucher was found only without it.
        const std::string day = voucher->date.empty() ? request.date : voucher->date;
        // Set before the call, because a request that ends in a failure, such as a timeout, may
        // still have reached TallyPrime.
        sent = true;
        const auto answer = tally::run_import_request(
            connection,
            tally::build_import_request(company, "Vouchers", delete_voucher_xml(day, master_id, type)),
            runtime);
        if (!answer) {
            return {std::unexpected(answer.error()), sent};
        }
        // The delete is judged by reading the voucher again, not by the import answer, which only
        // serves to word a rejection. The read looks where the voucher was found: on the caller's
        // day, or without a date when only the second read found it.
        const auto still = fetch_voucher_by_master_id(
            connection, company, request.master_id,
            found_on_its_day ? std::optional<std::string>(request.date) : std::nullopt, runtime);
        if (!still) {
            // Without this read the delete is neither confirmed nor ruled out, so the failure goes
            // up with the flag set.
            return {std::unexpected(still.error()), sent};
        }
        if (still->has_value()) {
            return {std::unexpected(tally::describe_import_rejection(
                        *answer, "Tally did not delete the " + type + " voucher")),
                    sent};
        }
        deleted = true;
        lines.push_back("Deleted " + type + " voucher " + master_id + " (" + bill_ref + ")");
    }

    if (request.disable_billwise) {
        auto billwise = switch_billwise_off(connection, company, supplier, runtime);
        if (!billwise) {
            if (deleted) {
                // At this point the first line is the delete's own report. It leads the failure
                // text so the caller learns that the voucher is gone although the later step
                // failed.
                return {std::unexpected(lines.front() + "; could not turn bill-wise back off on " +
                                        supplier + ": " + billwise.error()),
                        sent};
            }
            // Reached only when the voucher was already gone, so no delete was sent and the flag
            // is false.
            return {std::unexpected(std::move(billwise.error())), sent};
        }
        if (*billwise) {
            lines.push_back(std::move(**billwise));
        }
    }
    return {util::joined(lines, "; "), sent};
}

}  // namespace zorvane::payables
