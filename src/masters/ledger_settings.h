// One ledger's group and GST settings as TallyPrime holds them, and the reader of GST details
// that also serves groups and the company. TallyPrime keeps GST and HSN details as lists of
// entries, each valid from a date; the entry in force is the one with the latest
// applicable-from date.
//
// The readers are pure; the bodies run on the command's thread with their own connection
// copy and reach TallyPrime only through the export runner (120 s, "export").
#pragma once

#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/masters_records.h"
#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"

namespace zorvane::masters {

using records::GstRateHead;
using records::LedgerGstSettings;
using records::LedgerSettings;

// The text of the first element named exactly `tag` ("<HSN" does not find "<HSNCODE>"):
// "&#4;" removed, "&amp;", "&apos;", "&lt;" and "&gt;" decoded in one pass (nothing else),
// white space and U+0004 trimmed. Nothing for a self-closing first element, a missing end
// tag or an empty result.
[[nodiscard]] std::optional<std::string> ledger_xml_tag_text(std::string_view text,
                                                             std::string_view tag);

// The entry in force among entries (texts of GSTDETAILS.LIST or HSNDETAILS.LIST elements)
// and its APPLICABLEFROM text (empty when it has none): the latest date wins, a tie goes to
// the later entry, an entry without a date loses to every dated one. Nothing for no entries.
[[nodiscard]] std::optional<std::pair<std::string_view, std::string>> read_applicable_from(
    const std::vector<std::string_view>& entries);

// One RATEDETAILS.LIST: its duty head, valuation and rate; nothing without a head. A rate
// that does not read as a finite number is none.
[[nodiscard]] std::optional<GstRateHead> read_gst_rate_details(std::string_view entry);

// The GST details in force of a LEDGER, GROUP or COMPANY element; nothing when it has no
// GSTDETAILS.LIST entry.
[[nodiscard]] std::optional<LedgerGstSettings> read_gst_details_xml(std::string_view element);

// The Object export of one object of `subtype` ("Ledger", "Company") named `name`, asking for
// the fields `fetches` (constants: written as they are).
[[nodiscard]] std::string object_export_request(std::string_view subtype,
                                                std::string_view company, std::string_view name,
                                                std::initializer_list<std::string_view> fetches);

// The Object export of one ledger, named as TallyPrime spells it.
[[nodiscard]] std::string ledger_object_request(std::string_view company, std::string_view name);

// The settings of the first LEDGER element of an Object export answer; nothing when there is
// none or it has no NAME attribute.
[[nodiscard]] std::optional<LedgerSettings> read_ledger_object(std::string_view answer);

[[nodiscard]] std::expected<std::optional<LedgerSettings>, std::string> read_ledger_settings(
    const tally::TallyConnection& connection, std::string_view company, std::string_view name,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// Finds the ledger among the company's ledgers by its normalised name (case, white space,
// control marks aside) and reads its settings under TallyPrime's own spelling: three calls
// when it exists. None when the company has no such ledger.
[[nodiscard]] std::expected<std::optional<LedgerSettings>, std::string>
tally_ledger_settings_blocking(const tally::TallyConnection& connection, std::string_view company,
                               std::string_view name,
                               tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

}  // namespace zorvane::masters
