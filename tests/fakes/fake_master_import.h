// How the TallyPrime double takes the GROUP and LEDGER elements of an "All Masters" import,
// and the counters its answer reports.
//
// ACTION "Create" (or none) makes a new master: its name must be new and its parent group
// must exist; the master is filed under the group's own spelling. ACTION "Alter" changes an
// existing master and only what the element carries: PARENT when present, GSTAPPLICABLE,
// GSTTYPEOFSUPPLY, and each GSTDETAILS.LIST or HSNDETAILS.LIST entry, which replaces the
// entry of the same APPLICABLEFROM and keeps the others. A ledger's party details
// (ISBILLWISEON, PARTYGSTIN, the mailing and GST registration entries) are taken on create and
// alter as fake_ledger_details.h says. GST details are kept as TallyPrime
// writes them: the duty heads under TallyPrime's names (CGST as "Central Tax", SGST/UTGST as
// "State Tax", IGST as "Integrated Tax"), rates with a leading blank, control marks as
// "&#4;".
//
// The mode makes the double misbehave the ways TallyPrime does. Pure functions over the
// company they are handed; the caller holds the model's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fakes/fake_company.h"
#include "tests/fakes/fake_xml.h"

namespace zorvane::fakes {

enum class MasterImportMode {
    // Applies what is sent.
    honour,
    // An Alter is answered ALTERED 1, but the ledger keeps its old rate rows.
    keep_gst_rate,
    // An Alter is answered ALTERED 1, but the ledger keeps its bill-wise setting.
    keep_bill_wise,
    // Nothing changes; the answer says IGNORED 1.
    ignore,
    // Nothing changes; the answer carries a LINEERROR.
    reject,
    // Nothing changes; the answer says EXCEPTIONS 1 and gives no reason.
    exception,
};

// "honour", "keep-gst-rate", "keep-bill-wise", "ignore", "reject" or "exception".
[[nodiscard]] std::optional<MasterImportMode> parse_master_import_mode(std::string_view text);

struct FakeImportCounters {
    std::int64_t created = 0;
    std::int64_t altered = 0;
    std::int64_t deleted = 0;
    std::int64_t ignored = 0;
    std::int64_t errors = 0;
    std::int64_t exceptions = 0;
    std::int64_t last_master_id = 0;
    std::int64_t last_voucher_id = 0;
    // The answer leaves LASTVCHID out, as TallyPrime sometimes does after an Alter.
    bool omit_last_voucher_id = false;
    std::vector<std::string> line_errors;

    void refuse(std::string message);
};

// One GROUP (`is_group`) or LEDGER element of an "All Masters" import.
void import_fake_master(FakeCompany& company, const FakeXmlElement& element, bool is_group,
                        MasterImportMode mode, FakeImportCounters& counters);

// An element and everything below it as XML text, texts escaped the double's way.
[[nodiscard]] std::string write_fake_xml(const FakeXmlElement& element);

}  // namespace zorvane::fakes
