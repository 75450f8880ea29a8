/*
 * Reads ledgers, groups and open bills out of TallyPrime and writes ledger masters back. On the
 * reading side the fetch functions build a collection request, send it through the export runner
 * and give the answer to a parser that needs no connection. On the writing side ledger_master_xml
 * builds the element, send_master_import sends it, and judge_master_import turns the answer into
 * success or a rejection text. Nothing is kept between calls, and a failed request comes back as
 * its error text instead of an empty result.
 */
#include "src/masters/master_lookups.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>

#include "src/tally/collection_envelopes.h"
#include "src/tally/export_import_runners.h"
#include "src/tally/import_answer.h"
#include "src/tally/tally_names.h"
#include "src/tally/xml_escape.h"
#include "src/tally/xml_tag_readers.h"
#include "src/util/text.h"
#include "tally_client/client/answer_values.h"
#include "tally_client/client/import_result.h"

namespace zorvane::masters {

GroupMasters read_group_masters(std::string_view answer) {
    GroupMasters groups;
    for (const std::string_view element : tally::xml_tag_bodies(answer, "GROUP")) {
        const auto name = tally::xml_attribute_value(element, "NAME");
        if (!name) {
            continue;
        }
        std::string key = util::to_lower_full(*name);
        // Groups with no parent, or with the "not set" mark, get no entry here but still land in
        // names. Code that looks up a parent must therefore accept a missing key for a group that
        // exists.
        if (auto parent = tally::set_value_or_none(tally::xml_first_tag_text(element, "PARENT"))) {
            groups.parents.insert_or_assign(key, std::move(*parent));
        }
        // The key is moved only now; the parents map above needs its own copy first.
        groups.names.insert(std::move(key));
    }
    return groups;
}

std::vector<LedgerInfo> read_ledger_infos(std::string_view answer) {
    std::vector<LedgerInfo> ledgers;
    for (const std::string_view element : tally::xml_tag_bodies(answer, "LEDGER")) {
        // Fully decoded: a name holding "<" or a double quote is compared and written back
        // as TallyPrime holds it.
        auto name = tally::xml_attribute_text(element, "NAME");
        if (!name) {
            continue;
        }
        const auto bill_wise = tally::xml_first_tag_text(element, "ISBILLWISEON");
        // Filled by position: parent and tax type are both strings, so swapping them would still
        // compile. A bill-wise flag that is missing or is anything but "yes" in some letter case
        // counts as off.
        ledgers.push_back(LedgerInfo{std::move(*name),
                                     tally::set_value_or_none(tally::xml_first_tag_text(element, "PARENT"))
                                         .value_or(""),
                                     tally::xml_first_tag_text(element, "TAXTYPE").value_or(""),
                                     bill_wise && util::ascii_iequals(*bill_wise, "yes")});
    }
    return ledgers;
}

std::vector<LedgerLine> collect_resolved_names(const std::vector<LedgerLine>& lines,
                                               const std::vector<LedgerInfo>& ledgers) {
    std::vector<LedgerLine> resolved;
    resolved.reserve(lines.size());
    for (const LedgerLine& line : lines) {
        const LedgerInfo* found = tally::find_by_normalized_name(ledgers, line.ledger);
        // With a ledger "Cash" in the list, a line for "cash " comes out as "Cash" with its amount
        // untouched. Two lines that resolve to the same ledger stay two lines; nothing is summed.
        resolved.push_back(LedgerLine{found != nullptr ? found->name : line.ledger, line.amount});
    }
    return resolved;
}

std::expected<std::vector<LedgerInfo>, std::string> fetch_ledger_infos(
    const tally::TallyConnection& connection, std::string_view company,
    tally::GatewayRuntime& runtime) {
    const auto answer = tally::run_export_request(
        connection,
        tally::build_collection_request(company, "PayableLedgers", "Ledger",
                                        "Name, Parent, IsBillWiseOn, TaxType", std::nullopt),
        runtime);
    if (!answer) {
        return std::unexpected(answer.error());
    }
    return read_ledger_infos(*answer);
}

std::expected<MasterLookup, std::string> fetch_ledgers_and_groups(
    const tally::TallyConnection& connection, std::string_view company,
    tally::GatewayRuntime& runtime) {
    auto ledgers = fetch_ledger_infos(connection, company, runtime);
    if (!ledgers) {
        return std::unexpected(std::move(ledgers.error()));
    }
    const auto groups = tally::run_export_request(
        connection,
        tally::build_collection_request(company, "PayableGroups", "Group", "Name, Parent",
                                        std::nullopt),
        runtime);
    if (!groups) {
        return std::unexpected(groups.error());
    }
    GroupMasters masters = read_group_masters(*groups);
    // The ledgers and groups come from two separate requests, so a change made in TallyPrime
    // between them may show in one half only.
    return MasterLookup{std::move(*ledgers), std::move(masters.parents), std::move(masters.names)};
}

std::optional<BillElement> read_bill_element(std::string_view element) {
    // An empty attribute names nothing; the bill's NAME child is read then.
    auto name = tally::xml_attribute_value(element, "NAME");
    if (!name || name->empty()) {
        name = tally::xml_first_tag_text(element, "NAME");
    }
    if (!name) {
        return std::nullopt;
    }
    const auto closing = tally::xml_first_tag_text(element, "CLOSINGBALANCE");
    // A closing balance that is missing or does not parse stays none, which keeps it apart from a
    // real zero for callers that care.
    return BillElement{std::move(*name), tally::xml_first_tag_text(element, "BILLDATE").value_or(""),
                       closing ? tally_client::parse_amount(*closing) : std::nullopt};
}

std::vector<LedgerBill> read_open_bills(std::string_view answer) {
    std::vector<LedgerBill> bills;
    for (const std::string_view element : tally::xml_tag_bodies(answer, "BILL")) {
        auto bill = read_bill_element(element);
        if (!bill) {
            continue;
        }
        // The sign becomes a flag: a closing of -1500 gives the amount 1500 with the debit flag
        // set, and 1500 gives the same amount with it clear. A missing balance counts as 0 and the
        // bill is still listed.
        const double balance = bill->closing.value_or(0.0);
        bills.push_back(LedgerBill{std::move(bill->name), std::move(bill->date), std::fabs(balance),
                                   balance < 0.0});
    }
    // The answer's order breaks ties, which keeps the sort stable.
    std::vector<std::size_t> order(bills.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorts positions, not bills, so that the original position can be the last key: of two bills
    // with equal date and name at positions 2 and 5, the one at 2 comes first. Dates compare as
    // text, so a bill without one sorts ahead of the dated ones.
    std::ranges::sort(order, [&](std::size_t left, std::size_t right) {
        return std::tie(bills[left].date, bills[left].name, left) <
               std::tie(bills[right].date, bills[right].name, right);
    });
    std::vector<LedgerBill> sorted;
    sorted.reserve(bills.size());
    for (const std::size_t index : order) {
        // Moving is possible only once sorting is over, since the comparison reads the bills; each
        // position occurs once in the order, so no bill is taken twice.
        sorted.push_back(std::move(bills[index]));
    }
    return sorted;
}

std::expected<std::vector<LedgerBill>, std::string> fetch_open_bills(
    const tally::TallyConnection& connection, std::string_view company,
    std::string_view party_ledger, tally::GatewayRuntime& runtime) {
    // Without a usable condition no request is sent and the party simply has no bills, which is a
    // result and not an error.
    const auto formula = tally::tdl_name_condition("$Parent", party_ledger);
    if (!formula) {
        return std::vector<LedgerBill>{};
    }
    const auto answer = tally::run_export_request(
        connection,
        tally::build_collection_request(company, "PayableBills", "Bills",
                                        "Name, Parent, BillDate, ClosingBalance", *formula),
        runtime);
    if (!answer) {
        return std::unexpected(answer.error());
    }
    // A name without double quotes went into the filter whole, so the answer needs no second
    // selection.
    if (party_ledger.find('"') == std::string_view::npos) {
        return read_open_bills(*answer);
    }
    // Read wider than the party: only the bills of the ledger it names count (the exact name,
    // else the first of the same comparison form).
    struct ParentedBill {
        std::string name;  // the bill's ledger
        std::string_view element;
    };
    std::vector<ParentedBill> bills;
    for (const std::string_view bill : tally::xml_tag_bodies(*answer, "BILL")) {
        const auto parent = tally::xml_first_tag_text(bill, "PARENT");
        // The parent is decoded so that a quote written as a reference compares equal to the plain
        // quote in party_ledger. The element is a view into the answer, which must stay alive
        // until the bills are joined below.
        bills.push_back(ParentedBill{tally::decode_xml_references(parent.value_or("")), bill});
    }
    const ParentedBill* party = tally::find_by_normalized_name(bills, util::trimmed_text(party_ledger));
    // No ledger holds the quotes: the one named without them, as a quote-less request found.
    const auto without_quotes = [](std::string name) {
        std::erase(name, '"');
        return tally::normalize_tally_name(name);
    };
    // Runs only when the lookup above found nothing and ends at the first match. For the party Raj
    // "HO", bills kept under Raj HO are then accepted, because both sides lose their quotes before
    // they are compared.
    for (auto bill = bills.begin(); party == nullptr && bill != bills.end(); ++bill) {
        if (without_quotes(bill->name) == without_quotes(std::string(party_ledger))) {
            party = &*bill;
        }
    }
    std::string own;
    // Compares with the exact spelling of the chosen ledger, so bills of a similarly named one
    // that the wider filter let in are dropped. Whole elements are joined because read_open_bills
    // searches for BILL elements again; with no party found the text stays empty and so does the
    // list.
    for (const ParentedBill& bill : bills) {
        if (party != nullptr && bill.name == party->name) {
            own.append(bill.element);
        }
    }
    return read_open_bills(own);
}

std::string ledger_master_xml(std::string_view name, std::string_view action,
                              std::string_view body) {
    // The name is escaped separately for each place: a bare double quote would end the attribute
    // early.
    std::string xml = "<LEDGER NAME=\"" + tally::escape_xml_attr(name) + "\" ACTION=\"";
    xml.append(action).append("\"><NAME.LIST><NAME>").append(tally::escape_xml_text(name));
    xml.append("</NAME></NAME.LIST>").append(body).append("</LEDGER>");
    return xml;
}

bool masters_taken(std::string_view answer) {
    const tally_client::ImportResult result = tally_client::read_import_result(answer);
    // One counter is enough: 0 created and 1 altered is true, 0 and 0 is false.
    return result.created > 0 || result.altered > 0;
}

std::expected<void, std::string> judge_master_import(std::string_view answer,
                                                     std::string_view label) {
    // Both tests are needed: an answer that reports success but counts no master created or
    // altered is still refused.
    if (tally::import_succeeded(answer) && masters_taken(answer)) {
        return {};
    }
    return std::unexpected(tally::describe_import_rejection(answer, label));
}

std::expected<std::string, std::string> send_master_import(const tally::TallyConnection& connection,
                                                           std::string_view company,
                                                           std::string_view master_xml,
                                                           tally::GatewayRuntime& runtime) {
    // Returns the raw answer for callers that must look at it themselves, for example with
    // masters_taken, before or besides judging it.
    return tally::run_import_request(
        connection, tally::build_import_request(company, "All Masters", master_xml), runtime);
}

std::expected<void, std::string> import_masters(const tally::TallyConnection& connection,
                                                std::string_view company,
                                                std::string_view master_xml,
                                                std::string_view label,
                                                tally::GatewayRuntime& runtime) {
    const auto answer = send_master_import(connection, company, master_xml, runtime);
    if (!answer) {
        // A failed request returns its own text without the label; the label leads only a
        // rejection by TallyPrime. Both arrive as plain text, so a caller that must tell them
        // apart should send and judge in two steps.
        return std::unexpected(answer.error());
    }
    return judge_master_import(*answer, label);
}

}  // namespace zorvane::masters
