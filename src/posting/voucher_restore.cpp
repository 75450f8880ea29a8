/*
 * Overwrites a TallyPrime voucher with an earlier snapshot and tells the caller whether the books
 * may have moved. The checks come first, against a fresh read of the voucher, and a failure there
 * returns with the books flag false. After them the snapshot is rendered as an Alter message and
 * sent through the import runner. The answer is then judged: a voucher created by mistake is
 * deleted again, and a reported edit is confirmed by a second read, which becomes the result.
 */
#include "src/posting/voucher_restore.h"

#include <utility>

#include "src/tally/bill_allocations_xml.h"
#include "src/tally/collection_envelopes.h"
#include "src/tally/export_import_runners.h"
#include "src/tally/import_answer.h"
#include "src/tally/xml_escape.h"
#include "src/util/numbers.h"
#include "src/util/text.h"
#include "tally_client/client/import_result.h"

namespace zorvane::posting {
namespace {

// Leaves the element out when the value is missing or only white space. The blank test uses a
// trimmed view, but the text itself is written untrimmed.
void append_if_present(std::string& out, std::string_view name, const std::optional<std::string>& text) {
    if (text && !util::trim_unicode_whitespace(*text).empty()) {
        tally::append_xml_element(out, name, tally::escape_xml_text(*text));
    }
}

// The MasterID is passed separately because the voucher to delete is the stray one, not the
// snapshot's. Date and type come from the snapshot, since the Alter that produced the stray
// carried those same values.
std::string delete_xml(const VoucherSnapshot& snapshot, std::string_view master_id) {
    return "<VOUCHER DATE=\"" + tally::escape_xml_attr(snapshot.date) +
           "\" TAGNAME=\"MasterID\" TAGVALUE=\"" + tally::escape_xml_attr(master_id) +
           "\" VCHTYPE=\"" + tally::escape_xml_attr(snapshot.voucher_type) +
           "\" ACTION=\"Delete\"></VOUCHER>";
}

// Compares ledger names by position, ignoring case; amounts and bills take no part. The size test
// also keeps the index inside read_back.
bool same_ledgers(const VoucherSnapshot& read_back, const VoucherSnapshot& snapshot) {
    if (read_back.entries.size() != snapshot.entries.size()) {
        return false;
    }
    for (std::size_t index = 0; index < snapshot.entries.size(); ++index) {
        if (util::to_lower_full(read_back.entries[index].ledger) !=
            util::to_lower_full(snapshot.entries[index].ledger)) {
            return false;
        }
    }
    return true;
}

// What TallyPrime did with the Alter, once it answered.
RestoreOutcome judge_alter(const tally::TallyConnection& connection, std::string_view company,
                           const VoucherSnapshot& snapshot, const VoucherSnapshot& current,
                           std::string_view answer, tally::GatewayRuntime& runtime) {
    const std::string label = snapshot.voucher_type + " " + snapshot.master_id;
    const tally_client::ImportResult counters = tally_client::read_import_result(answer);
    // Tested before import success, because an answer that counts a creation means the intended
    // voucher was not the one written, whatever else it reports.
    if (counters.created > 0) {
        const std::string stray = util::trimmed_text(counters.last_voucher_id.value_or(""));
        if (!stray.empty()) {
            const auto removed = tally::run_import_request(
                connection,
                tally::build_import_request(company, "Vouchers", delete_xml(snapshot, stray)),
                runtime);
            // The stray counts as removed only when the request got through, the import succeeded
            // and at least one deletion is counted. Otherwise the user is told to delete it by
            // hand.
            if (removed && tally::import_succeeded(*removed) &&
                tally_client::read_import_result(*removed).deleted > 0) {
                return {std::unexpected("Tally created a new voucher instead of editing " + label +
                                        "; it was removed. Nothing changed."),
                        true};
            }
        }
        return {std::unexpected("Tally created a new voucher instead of editing " + label +
                                " and it could not be removed; delete it in Tally."),
                true};
    }
    // Success alone is not enough: something must have been altered. With altered 0 and deleted 0
    // the books flag is false; with altered 1 in a failed import it is true.
    if (!tally::import_succeeded(answer) || counters.altered <= 0) {
        return {std::unexpected(tally::describe_import_rejection(answer, "Tally did not edit " + label)),
                counters.altered > 0 || counters.deleted > 0};
    }
    auto read_back = fetch_voucher_snapshot(connection, company, snapshot.master_id, runtime);
    if (!read_back) {
        return {std::unexpected(std::move(read_back.error())), true};
    }
    if (!*read_back) {
        return {std::unexpected("Voucher " + snapshot.master_id + " disappeared after editing"), true};
    }
    // An edit gives the voucher a new AlterID. If it was 57 before the Alter and is still 57, the
    // edit is not accepted, even when the ledgers match.
    if (!same_ledgers(**read_back, snapshot) || (*read_back)->alter_id == current.alter_id) {
        return {std::unexpected("Edited " + label +
                                " but it does not read back as expected; check it in Tally."),
                true};
    }
    // Returns the voucher as read back, not the snapshot, so the caller holds the new AlterID.
    return {std::move(**read_back), true};
}

}  // namespace

std::string write_restore_xml_fragment(const std::vector<SnapshotBill>& bills) {
    std::string out;
    tally::render_bill_allocations_xml(bills, out);
    return out;
}

// Entries are written in snapshot order, which same_ledgers relies on when it compares by
// position. Taking the MasterID as a number means only digits reach TAGVALUE.
std::string restore_alter_xml(const VoucherSnapshot& snapshot, std::uint64_t master_id) {
    const std::string date = tally::escape_xml_attr(snapshot.date);
    std::string out = "<VOUCHER DATE=\"" + date + "\" TAGNAME=\"MasterID\" TAGVALUE=\"" +
                      util::format_unsigned(master_id) + "\" VCHTYPE=\"" +
                      tally::escape_xml_attr(snapshot.voucher_type) +
                      "\" ACTION=\"Alter\" OBJVIEW=\"Accounting Voucher View\">";
    tally::append_xml_element(out, "DATE", date);
    tally::append_xml_element(out, "EFFECTIVEDATE", date);
    tally::append_xml_element(out, "VOUCHERTYPENAME",
                              tally::escape_xml_text(snapshot.voucher_type));
    append_if_present(out, "VOUCHERNUMBER", snapshot.voucher_number);
    append_if_present(out, "PARTYLEDGERNAME", snapshot.party_ledger);
    append_if_present(out, "NARRATION", snapshot.narration);
    for (const SnapshotEntry& entry : snapshot.entries) {
        out.append("<ALLLEDGERENTRIES.LIST>");
        tally::append_xml_element(out, "LEDGERNAME", tally::escape_xml_text(entry.ledger));
        // The sign alone decides this flag, as read_entry does not keep the one TallyPrime sent:
        // -1500 gives Yes, while 1500 and 0 give No.
        tally::append_xml_element(out, "ISDEEMEDPOSITIVE", entry.amount < 0 ? "Yes" : "No");
        tally::append_xml_element(out, "ISPARTYLEDGER", entry.is_party ? "Yes" : "No");
        tally::append_xml_element(out, "AMOUNT", util::format_amount_two_decimals(entry.amount));
        out.append(write_restore_xml_fragment(entry.bills)).append("</ALLLEDGERENTRIES.LIST>");
    }
    return out.append("</VOUCHER>");
}

RestoreOutcome restore_voucher_from_snapshot(const tally::TallyConnection& connection,
                                             std::string_view company,
                                             const VoucherSnapshot& snapshot,
                                             std::string_view expected_alter_id,
                                             tally::GatewayRuntime& runtime) {
    const auto master_id = parse_master_id(snapshot.master_id);
    if (!master_id) {
        return {std::unexpected(master_id.error())};
    }
    // Uses the full read, because fetch_voucher_snapshot drops the stock line and unreadable
    // amount marks tested below.
    auto current = fetch_voucher_read(connection, company, snapshot.master_id, runtime);
    if (!current) {
        return {std::unexpected(std::move(current.error()))};
    }
    if (!*current) {
        return {std::unexpected("Voucher " + snapshot.master_id + " is not in the loaded Tally period")};
    }
    // Refers into current, which must stay alive and unmoved until judge_alter has compared the
    // old AlterID.
    const VoucherSnapshot& standing = (*current)->snapshot;
    // The snapshot comes from the user interface: it must describe this voucher before it may
    // overwrite it.
    if (!util::ascii_iequals(util::trimmed_text(standing.voucher_type),
                             util::trimmed_text(snapshot.voucher_type)) ||
        util::trimmed_text(standing.date) != util::trimmed_text(snapshot.date)) {
        return {std::unexpected("Voucher " + snapshot.master_id + " in Tally is a " +
                                standing.voucher_type + " dated " + standing.date +
                                ", not the snapshot's " + snapshot.voucher_type + " dated " +
                                snapshot.date + ". Nothing changed.")};
    }
    // The restore writes the ledger lines back in the accounting view: stock lines would be
    // lost.
    if ((*current)->has_stock_lines) {
        return {std::unexpected(std::string(stock_lines_refusal))};
    }
    // The caller passes the version it last saw. If that is 57 and TallyPrime now says 60, the
    // voucher was edited in between and an Alter would overwrite that work.
    if (util::trimmed_text(standing.alter_id) != util::trimmed_text(expected_alter_id)) {
        return {std::unexpected(standing.voucher_type + " " + snapshot.master_id +
                                " was changed in Tally since it was read (version " +
                                std::string(expected_alter_id) + " → " + standing.alter_id +
                                "). Review it in Tally first.")};
    }
    // An amount that failed to parse stands as 0 in a reading, so a snapshot of such a voucher
    // could write zeros over real figures.
    if ((*current)->has_unreadable_amounts) {
        return {std::unexpected(standing.voucher_type + " " + snapshot.master_id +
                                " has amounts that cannot be read back exactly; change it in Tally.")};
    }
    const auto answer = tally::run_import_request(
        connection,
        tally::build_import_request(company, "Vouchers", restore_alter_xml(snapshot, *master_id)),
        runtime);
    if (!answer) {
        // The Alter may have reached TallyPrime before the answer was lost.
        return {std::unexpected(answer.error()), true};
    }
    return judge_alter(connection, company, snapshot, standing, *answer, runtime);
}

}  // namespace zorvane::posting
