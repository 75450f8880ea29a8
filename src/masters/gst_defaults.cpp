/*
 * Asks TallyPrime for a company's GST details and, if a group is given, for the company's groups,
 * then climbs from that group through its parents collecting details. The climb works on the one
 * groups answer, so it costs no request per level. Either request failing ends the call with that
 * request's error.
 */
#include "src/masters/gst_defaults.h"

#include "src/masters/ledger_settings.h"
#include "src/tally/collection_envelopes.h"
#include "src/tally/export_import_runners.h"
#include "src/tally/tally_names.h"
#include "src/tally/xml_escape.h"
#include "src/tally/xml_tag_readers.h"
#include "src/util/text.h"

namespace zorvane::masters {

std::string company_object_request(std::string_view company) {
    return object_export_request("Company", company, company, {"Name", "GSTDetails"});
}

std::vector<GroupGstDefaults> read_group_chain_gst(std::string_view groups_answer,
                                                   std::string_view group) {
    std::vector<GroupGstDefaults> found;
    const auto elements = tally::xml_tag_bodies(groups_answer, "GROUP");
    std::string current(util::trim_unicode_whitespace(group));
    // The step limit also ends the climb when parents form a loop, as no record of visited groups
    // is kept.
    for (int step = 0; step < tally::group_ancestry_steps && !elements.empty(); ++step) {
        std::string_view element;
        std::optional<std::string> name;
        for (const std::string_view candidate : elements) {
            name = tally::xml_attribute_value(candidate, "NAME");
            if (name && util::ascii_iequals(*name, current)) {
                element = candidate;
                break;
            }
            // Cleared on each miss, so that after the loop `name` is set only if a candidate
            // matched. Otherwise the last name read would pass the check below with an empty
            // `element`.
            name.reset();
        }
        if (!name) {
            break;
        }
        // A group without details adds no entry, but the climb goes on: if only the parent of the
        // given group has details, the result is that one entry, under the parent's name.
        if (auto gst = read_gst_details_xml(element)) {
            found.push_back(GroupGstDefaults{*name, std::move(*gst)});
        }
        auto parent = ledger_xml_tag_text(element, "PARENT");
        if (!parent || util::ascii_iequals(*parent, "primary")) {
            break;
        }
        current = std::move(*parent);
    }
    return found;
}

std::expected<GstDefaultsResult, std::string> read_group_gst_defaults(
    const tally::TallyConnection& connection, std::string_view company,
    const std::optional<std::string>& group, tally::GatewayRuntime& runtime) {
    const auto company_answer =
        tally::run_export_request(connection, company_object_request(company), runtime);
    if (!company_answer) {
        return std::unexpected(company_answer.error());
    }
    GstDefaultsResult result;
    // Only the first COMPANY element is read; an answer without one leaves the company's details
    // unset and is no failure.
    if (const auto companies = tally::xml_tag_bodies(*company_answer, "COMPANY"); !companies.empty()) {
        result.company = read_gst_details_xml(companies.front());
    }
    if (!group || util::trim_unicode_whitespace(*group).empty()) {
        return result;
    }
    const auto groups_answer = tally::run_export_request(
        connection,
        tally::build_collection_request(company, "LedgerGstGroups", "Group",
                                        "Name, Parent, GSTTypeOfSupply, GSTDetails", std::nullopt),
        runtime);
    if (!groups_answer) {
        return std::unexpected(groups_answer.error());
    }
    result.groups = read_group_chain_gst(*groups_answer, *group);
    return result;
}

}  // namespace zorvane::masters
