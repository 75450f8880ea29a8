// Requests that define their own collection: an Export of TYPE Collection whose TDL
// declares a COLLECTION named like the request's ID, with an object TYPE, a FETCH list and
// optionally FILTERs that name SYSTEM formulae. The double answers Company, Ledger, Group,
// Bills and TaxUnit collections with the fields the FETCH list names, in TallyPrime's shape
// (`<LEDGER NAME="..." RESERVEDNAME="">` with one child element per fetched field it knows; a
// master's GST XML as a whole when any GST field is fetched; a bill with its PARENT ledger).
// A filter is applied when fake_formulas.h can read it (comparisons, STARTING WITH, ENDING
// WITH, $$IsEmpty, joined by AND, OR and NOT; ASCII case aside, as TDL compares strings); any
// other formula cannot be evaluated and the request is refused.
// Pure functions; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/fakes/fake_company.h"
#include "tests/fakes/fake_formulas.h"
#include "tests/fakes/fake_xml.h"

namespace zorvane::fakes {

struct InlineCollection {
    std::string type;
    // The FETCH list's field names, trimmed, in upper case.
    std::vector<std::string> fetch;
    // The formulae the collection's FILTERs name, in order.
    std::vector<std::string> formulas;
    // Every SYSTEM formula of the request by name, for formulae that name others.
    std::vector<std::pair<std::string, std::string>> definitions;
    // CHILDOF: a group name or a built-in group alias ($$GroupSundryDebtors); with BELONGSTO
    // Yes the groups nested under it count too. Ledgers only: on vouchers it filters nothing,
    // as in TallyPrime.
    std::optional<std::string> child_of = std::nullopt;
    bool belongs_to = false;
    // COMPUTE lines (name, formula), BY lines (name, formula) and AGGRCOMPUTE lines (name,
    // formula with its function: "Sum : $Amount"), each as written after the first " : ".
    std::vector<std::pair<std::string, std::string>> computes = {};
    std::vector<std::pair<std::string, std::string>> by = {};
    std::vector<std::pair<std::string, std::string>> aggregates = {};

    // The text of the formula of that name (ASCII case aside), if the request defines it.
    [[nodiscard]] std::optional<std::string> definition(std::string_view name) const;
};

// The collection the request declares under `id` (ASCII case aside), if any.
[[nodiscard]] std::optional<InlineCollection> find_inline_collection(
    const FakeXmlElement& document, std::string_view id);

// The collection's filters read by fake_formulas.h; the failure names a formula the double
// cannot evaluate.
[[nodiscard]] std::expected<std::vector<FakeFormula>, std::string> collection_filters(
    const InlineCollection& collection);

// The group a CHILDOF names: a built-in alias ($$GroupBank, $$GroupBankOD, $$GroupCash,
// $$GroupSundryDebtors, $$GroupSundryCreditors, $$GroupDutiesTaxes) or the name as written.
[[nodiscard]] std::string fake_child_of_group(std::string_view child_of);

// The records of the collection (the text between COLLECTION tags): the loaded companies for
// TYPE Company (with its COMPUTE lines as elements: $$SystemPeriodFrom, $$SystemPeriodTo,
// $$NumItems of a master collection as a number with TallyPrime's leading space, a $Field of
// the company; EndingAt the last voucher's date), a company's stock items for StockItem, `company`'s ledgers or groups for Ledger and Group, its ledgers' bills for
// Bills, its tax units for TaxUnit (TAXUNIT with NAME and TAXTYPE attributes). The failure
// says why the double cannot answer (another TYPE, a formula it cannot evaluate).
[[nodiscard]] std::expected<std::string, std::string> inline_collection_records(
    const InlineCollection& collection, const std::vector<FakeCompany>& companies,
    const FakeCompany& company);

}  // namespace zorvane::fakes
