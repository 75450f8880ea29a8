/*
 * Checks a ledger save before anything is sent. Validation turns the caller's GST input into fixed
 * spellings and rounded rates, stopping at the first fault, while the plan collects its problems
 * in a list so that they can be reported together. The plan takes details that are already
 * validated and judges names and groups alone. The blocking check fetches the current lists and
 * runs the same plan that the save itself runs.
 */
#include "src/masters/ledger_save_plan.h"

#include <algorithm>
#include <cmath>

#include "src/tally/tally_names.h"
#include "src/util/text.h"
#include "src/util/yyyymmdd.h"
#include "tally_client/client/request_writer.h"

namespace zorvane::masters {
namespace {

// Upper bounds in percent, both inclusive; the lower bound is zero in within().
constexpr double max_gst_rate = 40.0;
constexpr double max_cess_rate = 400.0;

// Numbers in messages: the shortest decimal that reads back the same, never an exponent.
std::string message_number(double value) {
    return tally_client::format_plain_decimal(value);
}

// Not-a-number fails both comparisons, so it is refused along with negative and too large rates.
bool within(double value, double high) {
    return value >= 0.0 && value <= high;
}

}  // namespace

std::string gst_valuation_key(std::string_view valuation) {
    return util::alphanumeric_key(valuation);
}

double round_to_thousandths(double value) {
    return std::round(value * 1000.0) / 1000.0;
}

std::expected<ValidatedCess, std::string> validate_cess_input(const CessInput& cess,
                                                              std::string_view path) {
    // The accepted spellings pass through the same key function as the input, so both sides are
    // normalised alike. They are built once, on the first call.
    static const std::string based_on_value = gst_valuation_key("Based on Value");
    static const std::string not_applicable = gst_valuation_key("Not Applicable");
    const std::string key = gst_valuation_key(cess.valuation);
    if (key == based_on_value) {
        if (!cess.rate) {
            return std::unexpected(std::string(path) + ".rate is required with Based on Value");
        }
        // Checked on the rate as given, before rounding: 400.0004 is refused although it would
        // round to 400.
        if (!within(*cess.rate, max_cess_rate)) {
            return std::unexpected(std::string(path) + ".rate must be between 0 and " +
                                   message_number(max_cess_rate) + ", not " +
                                   message_number(*cess.rate));
        }
        return ValidatedCess{"Based on Value", round_to_thousandths(*cess.rate)};
    }
    if (key == not_applicable) {
        // A rate sent along with "Not Applicable" is dropped, not refused, so the row is later
        // written without one.
        return ValidatedCess{"Not Applicable", std::nullopt};
    }
    return std::unexpected(std::string(path) +
                           ".valuation must be Not Applicable or Based on Value, not " +
                           cess.valuation + ". For other cess types, set the ledger in Tally.");
}

// The order of the checks decides which message a request with several faults gets: date, supply,
// taxability, HSN code, then rate and cess.
std::expected<ValidatedGst, std::string> validate_ledger_gst(const LedgerGstInput& gst) {
    ValidatedGst valid;
    const auto applicable_from = util::check_yyyymmdd(gst.applicable_from, "gst.applicableFrom");
    if (!applicable_from) {
        return std::unexpected(applicable_from.error());
    }
    valid.applicable_from = std::string(*applicable_from);

    // Input is matched in lower case and trimmed, but the stored value is the fixed spelling,
    // which goes into the XML without escaping.
    const std::string supply = util::ascii_lower(util::trim_unicode_whitespace(gst.type_of_supply));
    if (supply == "goods") {
        valid.type_of_supply = "Goods";
    } else if (supply == "services") {
        valid.type_of_supply = "Services";
    } else {
        return std::unexpected("gst.typeOfSupply must be Goods or Services, not " + supply);
    }

    const std::string taxability = util::ascii_lower(util::trim_unicode_whitespace(gst.taxability));
    if (taxability == "taxable") {
        valid.taxability = "Taxable";
    } else if (taxability == "exempt") {
        valid.taxability = "Exempt";
    } else if (taxability == "nil" || taxability == "nil rated" || taxability == "nil-rated") {
        // Three spellings of nil rating end as the one value "Nil Rated".
        valid.taxability = "Nil Rated";
    } else {
        return std::unexpected("gst.taxability must be Taxable, Exempt or Nil Rated, not " +
                               taxability);
    }

    // A blank code counts as none and skips the digit check, so it is no error.
    valid.hsn_sac = util::trimmed_text_or_none(gst.hsn_sac);
    if (valid.hsn_sac) {
        const std::string& code = *valid.hsn_sac;
        const bool digits = std::ranges::all_of(code, [](char c) { return c >= '0' && c <= '9'; });
        // Length is counted in bytes, which equals the digit count once every character is a
        // digit: "9983" passes, "998" and "9983 11" do not.
        if (code.size() < 4 || code.size() > 8 || !digits) {
            return std::unexpected("gst.hsnSac must be 4 to 8 digits, not " + code);
        }
    }

    // Rate and cess are looked at for Taxable alone. For Exempt and Nil Rated they stay empty even
    // when the caller sent them, and the save then writes no state-wise rate rows.
    if (valid.taxability == "Taxable") {
        if (!gst.rate) {
            return std::unexpected(std::string("gst.rate is required when taxability is Taxable"));
        }
        // The bound is checked before rounding, so 40.0004 is refused.
        if (!within(*gst.rate, max_gst_rate)) {
            return std::unexpected("gst.rate must be between 0 and " +
                                   message_number(max_gst_rate) + ", not " +
                                   message_number(*gst.rate));
        }
        // Both cess rows must be stated, if need be as "Not Applicable", so a cess is never left
        // out silently.
        if (!gst.cess || !gst.state_cess) {
            return std::unexpected(std::string(
                "gst.cess and gst.stateCess are required when taxability is Taxable. Take them "
                "from a similar ledger or the company GST details, or ask the user."));
        }
        auto cess = validate_cess_input(*gst.cess, "gst.cess");
        if (!cess) {
            return std::unexpected(std::move(cess.error()));
        }
        auto state_cess = validate_cess_input(*gst.state_cess, "gst.stateCess");
        if (!state_cess) {
            return std::unexpected(std::move(state_cess.error()));
        }
        // Rounding waits until the rate has passed its bound and both cess rows are valid.
        valid.rate = round_to_thousandths(*gst.rate);
        valid.cess = std::move(*cess);
        valid.state_cess = std::move(*state_cess);
    }

    valid.description = util::trimmed_text_or_none(gst.description);
    valid.reverse_charge = gst.reverse_charge;
    return valid;
}

// True as soon as one eligible group is the group itself or one of its ancestors in the parent
// map.
bool is_gst_eligible_parent(const MasterLookup& lookup, std::string_view group) {
    return std::ranges::any_of(gst_eligible_groups, [&](std::string_view eligible) {
        return tally::is_within_group(lookup.group_parents, group, eligible);
    });
}

std::vector<std::string> plan_ledger_save(const MasterLookup& lookup, std::string_view name,
                                          const std::optional<std::string>& parent,
                                          const std::optional<ValidatedGst>& gst) {
    std::vector<std::string> problems;
    const LedgerInfo* existing = tally::find_by_normalized_name(lookup.ledgers, name);
    // Returning here is needed, not just quicker: with neither a ledger nor a parent there is no
    // group to judge, and the code below reads the existing ledger's parent.
    if (existing == nullptr && !parent) {
        problems.push_back("No ledger named " + std::string(name) + "; give parent to create it.");
        return problems;
    }
    std::string parent_to_judge;
    if (parent) {
        // Group names are looked up in full lower case, so the set must hold them in that form.
        if (!lookup.group_names.contains(util::to_lower_full(*parent))) {
            problems.push_back("No group named " + *parent + " in Tally.");
        }
        // An unknown group is still judged below, so one bad parent can give two problems when GST
        // details are asked for.
        parent_to_judge = *parent;
    } else {
        if (!gst) {
            problems.push_back("Nothing to change on " + std::string(name) + ": give parent or gst.");
        }
        // The ledger exists on this path, because a missing one without a parent has already
        // returned.
        parent_to_judge = existing->parent;
    }
    // The group judged is the one the ledger will have after the save, so moving it under
    // "Indirect Expenses" and adding GST details can go in one request. An existing ledger with no
    // recorded parent skips this test.
    if (gst && !parent_to_judge.empty() && !is_gst_eligible_parent(lookup, parent_to_judge)) {
        problems.push_back(
            "GST details are only for ledgers under expense, income, purchase, sales or fixed "
            "asset groups; " +
            std::string(name) + " is under " + parent_to_judge + ".");
    }
    return problems;
}

std::expected<std::vector<std::string>, std::string> tally_check_ledger_save_blocking(
    const tally::TallyConnection& connection, std::string_view company, std::string_view name,
    const std::optional<std::string>& parent, const std::optional<ValidatedGst>& gst,
    tally::GatewayRuntime& runtime) {
    // A failed fetch is an error, whereas problems found by the plan come back as a successful
    // list.
    const auto lookup = fetch_ledgers_and_groups(connection, company, runtime);
    if (!lookup) {
        return std::unexpected(lookup.error());
    }
    return plan_ledger_save(*lookup, name, parent, gst);
}

}  // namespace zorvane::masters
