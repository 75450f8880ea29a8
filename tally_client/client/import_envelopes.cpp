/*
 * Builds the XML text of an import request by wrapping one master or voucher element in a shared
 * envelope. Each public builder picks the report name and hands over a callback that writes its
 * element; the envelope code runs it at the one place where the element belongs and then closes
 * the tags. Only the group builder checks its map before any writing starts.
 */
#include "tally_client/client/import_envelopes.h"

#include <span>
#include <string_view>

#include "tally_client/client/group_element.h"
#include "tally_client/client/ledger_element.h"
#include "tally_client/client/voucher_element.h"

namespace zorvane::tally_client {
namespace {

// Writes the envelope around one element that `write_element` appends inside TALLYMESSAGE.
template <typename WriteElement>
std::expected<std::string, TallySdkError> build_import_request(std::string_view report_name,
                                                               WriteElement&& write_element) {
    RequestWriter writer;
    write_xml_start(writer, "ENVELOPE");
    write_xml_start(writer, "HEADER");
    write_xml_text_element(writer, "TALLYREQUEST", "Import Data");
    write_xml_end(writer, "HEADER");
    write_xml_start(writer, "BODY");
    write_xml_start(writer, "IMPORTDATA");
    write_xml_start(writer, "REQUESTDESC");
    write_xml_text_element(writer, "REPORTNAME", report_name);
    write_xml_end(writer, "REQUESTDESC");
    write_xml_start(writer, "REQUESTDATA");
    const RequestAttribute udf_namespace{"xmlns:UDF", "TallyUDF"};
    // The span covers this single local attribute, which must stay alive for the call.
    write_xml_start_with_attributes(writer, "TALLYMESSAGE", std::span(&udf_namespace, 1));
    // The callback runs here, before the function returns, so the builders' lambdas can safely
    // capture their locals by reference. It must leave its own tags closed, because the end tags
    // below follow directly.
    write_element(writer);
    write_xml_end(writer, "TALLYMESSAGE");
    write_xml_end(writer, "REQUESTDATA");
    write_xml_end(writer, "IMPORTDATA");
    write_xml_end(writer, "BODY");
    write_xml_end(writer, "ENVELOPE");
    // The writer is given up here, and the outcome of finishing it, text or error, goes to the
    // caller unchanged.
    return finish_xml_string(std::move(writer));
}

// The result views either the map's own string or the fallback, so both must outlive it. An empty
// string in the map is still a string and is returned instead of the fallback.
std::string_view string_member_or(const MasterMap& map, std::string_view key,
                                  std::string_view fallback) {
    if (const auto member = map.find(key); member != map.end() && member->is_string()) {
        return member->get_ref<const std::string&>();
    }
    return fallback;
}

}  // namespace

std::expected<std::string, TallySdkError> build_group_import_request(const MasterMap& group) {
    const auto name = group.find("NAME");
    if (name == group.end() || !name->is_string()) {
        return std::unexpected(TallySdkError::validation("Group NAME is required"));
    }
    const std::string& group_name = name->get_ref<const std::string&>();
    return build_import_request("All Masters", [&](RequestWriter& writer) {
        write_group_element(writer, group_name, group);
    });
}

std::expected<std::string, TallySdkError> build_ledger_import_request(const MasterMap& ledger) {
    return build_import_request(
        "All Masters", [&](RequestWriter& writer) { write_ledger_element(writer, ledger); });
}

std::expected<std::string, TallySdkError> build_voucher_import_request(const MasterMap& voucher) {
    const std::string_view voucher_type = string_member_or(voucher, "VOUCHERTYPENAME", "Journal");
    const std::string_view view = string_member_or(voucher, "OBJVIEW", "Accounting Voucher View");
    return build_import_request("Vouchers", [&](RequestWriter& writer) {
        write_voucher_element(writer, voucher_type, view, voucher);
    });
}

}  // namespace zorvane::tally_client
