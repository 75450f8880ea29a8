/*
 * Books one validated bill as a purchase voucher in TallyPrime and reports the result together
 * with whether the books may have changed. The steps run in a fixed order over shared state:
 * ledgers are indexed and created, the supplier's open bills checked, details and numbering read,
 * and only then is the voucher imported, under another number if the chosen one was taken
 * meanwhile. Each step fills the work record from which the voucher XML is built. After the import
 * the voucher is read back and, when asked, a payment is re-pointed to it. A failure stops the run
 * but undoes nothing, so ledgers created earlier stay in the books.
 */
#include "src/payables/payable_recording.h"

#include <algorithm>
#include <utility>

#include "src/masters/master_lookups.h"
#include "src/payables/ledger_lookups.h"
#include "src/payables/payment_repointing.h"
#include "src/payables/voucher_readback.h"
#include "src/tally/collection_envelopes.h"
#include "src/tally/export_import_runners.h"
#include "src/tally/import_answer.h"
#include "src/tally/tally_names.h"
#include "src/tally/xml_escape.h"
#include "src/util/numbers.h"
#include "src/util/text.h"
#include "tally_client/client/import_result.h"

namespace zorvane::payables {
namespace {

// Counts the first import too, so a voucher is sent again at most twice.
constexpr int most_attempts = 3;
// Limits the log entry only; the caller gets the whole error text.
constexpr std::size_t logged_error_chars = 300;

using Failure = std::unexpected<std::string>;

// Null when the index has no such ledger. The record belongs to the index, so a pointer kept from
// before `look_up` must not be used after it, because that replaces the index.
const LedgerRecord* find_ledger(const LedgerIndex& index, std::string_view name) {
    return tally::find_by_normalized_name(index.ledgers, name);
}

// Queued names are not in the index yet, so they need a check of their own; without it "Freight"
// and "FREIGHT" on two lines would put the same ledger into the batch twice.
bool queued_before(const std::vector<std::string>& queued, std::string_view name) {
    return std::ranges::any_of(
        queued, [&](const std::string& other) { return util::ascii_iequals(other, name); });
}

// One recording's steps, with what it has written so far.
class Recording {
  public:
    // Holds references to the log and the runtime and a plain pointer to the cache, so these must
    // outlive the run. The payable is owned, because the steps overwrite its ledger names with
    // TallyPrime's spelling.
    Recording(ValidatedPayable payable, applog::AppLog& log, tally::GatewayRuntime& runtime,
              tally::TallyState* masters_cache)
        : log_(log), runtime_(runtime), masters_cache_(masters_cache) {
        work_.payable = std::move(payable);
    }

    // The write flag goes out with a failure as well as with a result, so the caller can tell a
    // run that stopped before touching the books from one that may have left something there.
    PayableOutcome run() {
        auto result = record();
        return PayableOutcome{std::move(result), wrote_};
    }

  private:
    const tally::TallyConnection& connection() const { return work_.payable.connection; }
    const std::string& company() const { return work_.payable.company; }

    // Replaces the whole index on success and leaves the old one in place on failure. Runs before
    // the other steps and again after each import of new masters, as the index does not learn of
    // those by itself.
    std::expected<void, std::string> look_up() {
        auto index = find_ledgers_by_name(connection(), company(), work_.payable.ledger_names,
                                          work_.payable.parent_groups, runtime_);
        if (!index) {
            return Failure(std::move(index.error()));
        }
        index_ = std::move(*index);
        return {};
    }

    // Sends a batch of masters; anything TallyPrime may have taken counts as written.
    std::expected<void, std::string> import_batch(std::string_view batch, std::string_view label) {
        const auto answer = masters::send_master_import(connection(), company(), batch, runtime_);
        if (!answer) {
            wrote_ = true;
            return Failure(answer.error());
        }
        // Set before the answer is judged, so a batch that was taken in part and then refused
        // still counts as a write. The `||` keeps a write noted by an earlier step.
        wrote_ = wrote_ || masters::masters_taken(*answer);
        return masters::judge_master_import(*answer, label);
    }

    // Creates the queued names' batch, reads the index again and checks each one is there.
    std::expected<void, std::string> create_ledgers(const std::vector<std::string>& queued,
                                                    std::string_view batch, std::string_view label,
                                                    std::string_view missing) {
        // With nothing queued, both the import and the second reading of the index are skipped.
        if (queued.empty()) {
            return {};
        }
        if (auto imported = import_batch(batch, label); !imported) {
            return imported;
        }
        if (auto looked = look_up(); !looked) {
            return looked;
        }
        // The answer to the import is not relied on alone: a name counts as created only when the
        // fresh index holds it. The first one missing ends the step.
        for (const std::string& name : queued) {
            if (find_ledger(index_, name) == nullptr) {
                return Failure(std::string(missing) + name);
            }
            created_.push_back(name);
        }
        return {};
    }

    // Works in two halves. Ledgers that are missing and have a group given are created first; then
    // the ledger names on the expense, TDS and round-off lines are looked up. The order matters,
    // since the second half must find what the first has just created. A missing ledger without a
    // group is not created and fails in the second half.
    std::expected<void, std::string> prepare_expense_ledgers() {
        std::vector<std::string> queued;
        std::string batch;
        for (const ExpenseLedgerParent& wanted : work_.payable.expense_parents) {
            // A ledger that exists stays under the group it has; the wanted parent is used for new
            // ledgers only.
            if (find_ledger(index_, wanted.ledger) != nullptr ||
                queued_before(queued, wanted.ledger)) {
                continue;
            }
            // Looked up in lower case, so the input may spell the group with other capitals. An
            // unknown group ends the step while the batch is still being put together, so none of
            // the ledgers queued here has been sent.
            if (!index_.group_names.contains(util::to_lower_full(wanted.parent))) {
                return Failure("No group named " + wanted.parent + " in Tally to create " +
                               wanted.ledger + " under");
            }
            batch += masters::ledger_master_xml(
                wanted.ledger, "Create",
                "<PARENT>" + tally::escape_xml_text(wanted.parent) + "</PARENT>");
            queued.push_back(wanted.ledger);
        }
        if (auto created = create_ledgers(queued, batch, "Could not create expense ledgers",
                                          "Tally did not create ledger ");
            !created) {
            return created;
        }
        // Overwrites the names in the payable itself, so the later lookup of rounding ledgers and
        // the voucher both use the spelling found in the index.
        for (ExpenseLine& line : work_.payable.expense_lines) {
            if (auto spelled = use_tally_spelling(line.ledger, "Expense"); !spelled) {
                return spelled;
            }
        }
        // The name is checked whenever a TDS ledger is given, even with a TDS amount of zero, for
        // which the voucher gets no TDS part.
        if (work_.payable.tds_ledger) {
            if (auto spelled = use_tally_spelling(*work_.payable.tds_ledger, "TDS"); !spelled) {
                return spelled;
            }
        }
        if (work_.payable.round_off) {
            if (auto spelled = use_tally_spelling(work_.payable.round_off->ledger, "Round off");
                !spelled) {
                return spelled;
            }
        }
        return {};
    }

    // Replaces `ledger` with TallyPrime's spelling of it, or fails naming what it is for.
    std::expected<void, std::string> use_tally_spelling(std::string& ledger,
                                                        std::string_view role) const {
        const LedgerRecord* found = find_ledger(index_, ledger);
        if (found == nullptr) {
            return Failure(std::string(role) + " ledger not found in Tally: " + ledger);
        }
        ledger = found->name;
        return {};
    }

    // Ends with a supplier ledger that keeps bill-wise details, found or newly created, and its
    // name in `work_.supplier`. The bill check, the voucher and the read-back all use that name
    // and not the one from the input.
    std::expected<void, std::string> prepare_supplier() {
        const ValidatedPayable& payable = work_.payable;
        if (const LedgerRecord* found = find_ledger(index_, payable.supplier_ledger)) {
            work_.supplier = found->name;
            if (!found->is_bill_wise_on) {
                // Set before the call, because a switch that fails may still have reached the
                // books. `billwise_enabled_` is the stricter flag and is set only after success.
                wrote_ = true;
                const LedgerRecord ledger = *found;
                if (auto switched =
                        set_ledger_billwise(connection(), company(), ledger, true, runtime_);
                    !switched) {
                    return switched;
                }
                billwise_enabled_ = true;
            }
            return {};
        }
        // A missing supplier is created only when the payable allows it; otherwise the run stops
        // here.
        if (!payable.create_supplier) {
            return Failure("Supplier ledger not found in Tally: " + payable.supplier_ledger);
        }
        // The views point into strings of `work_.payable`, which do not change while the master
        // text is being built.
        const auto optional_view = [](const std::optional<std::string>& text) {
            return text ? std::optional<std::string_view>(*text) : std::nullopt;
        };
        const std::string master = masters::ledger_master_xml(
            payable.supplier_ledger, "Create",
            supplier_ledger_xml(payable.supplier_ledger, optional_view(payable.supplier_gstin),
                                optional_view(payable.supplier_state)));
        if (auto imported =
                import_batch(master, "Could not create supplier ledger " + payable.supplier_ledger);
            !imported) {
            return imported;
        }
        if (auto looked = look_up(); !looked) {
            return looked;
        }
        const LedgerRecord* created = find_ledger(index_, payable.supplier_ledger);
        if (created == nullptr) {
            return Failure("Tally did not create supplier ledger " + payable.supplier_ledger);
        }
        // The next steps go by the supplier's open bills, so a new ledger without bill-wise cannot
        // be used, although it exists by now.
        if (!created->is_bill_wise_on) {
            return Failure("Supplier ledger " + payable.supplier_ledger +
                           " was created without bill-wise");
        }
        created_.push_back(created->name);
        work_.supplier = created->name;
        return {};
    }

    // Creates the GST ledgers that the index lacks. Unlike expense ledgers they need no group from
    // the input, as they go under a fixed one.
    std::expected<void, std::string> prepare_gst_ledgers() {
        std::vector<std::string> queued;
        std::string batch;
        for (const GstLine& line : work_.payable.gst_lines) {
            // GST lines keep their ledger text as given, so it is trimmed here before it is
            // compared or created.
            const std::string ledger(util::trim_unicode_whitespace(line.ledger));
            if (find_ledger(index_, ledger) != nullptr || queued_before(queued, ledger)) {
                continue;
            }
            // A head that is not recognised is created as Integrated Tax instead of stopping the
            // run.
            const std::string_view head = is_gst_head_name(line.head).value_or("Integrated Tax");
            // The group name stands in the literal already escaped, as "&amp;"; the head is
            // escaped when it is added. Escaping the whole string would damage its tags.
            batch += masters::ledger_master_xml(
                ledger, "Create",
                "<PARENT>Duties &amp; Taxes</PARENT><TAXTYPE>GST</TAXTYPE><GSTDUTYHEAD>" +
                    tally::escape_xml_text(head) + "</GSTDUTYHEAD>");
            queued.push_back(ledger);
        }
        return create_ledgers(queued, batch, "Could not create GST ledgers",
                              "Tally did not create GST ledger ");
    }

    // Stops the run when the invoice number is already the name of an open bill of this supplier,
    // unless that is the bill to be settled. Needs `work_.supplier`, so it runs after
    // `prepare_supplier`.
    std::expected<void, std::string> check_bill() {
        const ValidatedPayable& payable = work_.payable;
        auto bills = masters::fetch_open_bills(connection(), company(), work_.supplier, runtime_);
        if (!bills) {
            return Failure(std::move(bills.error()));
        }
        // Comes before the search for a bill of the same name, because that test lets the settled
        // bill through.
        if (payable.settle_bill) {
            auto settled = check_settle_bill(*bills, work_.supplier, *payable.settle_bill);
            if (!settled) {
                return Failure(std::move(settled.error()));
            }
            work_.settled_bill = std::move(*settled);
        }
        const LedgerBill* same = find_open_bill(*bills, payable.invoice_number);
        // Take invoice INV-7. With no open bill INV-7 the step passes, and it also passes when
        // INV-7 itself is the bill to settle. If ADV-1 is to be settled while INV-7 is open, the
        // invoice is refused as already recorded.
        if (same == nullptr ||
            (work_.settled_bill && util::ascii_iequals(same->name, *work_.settled_bill))) {
            return {};
        }
        // A payment made ahead under the invoice's number is no second booking, so the message
        // says how to settle it. This applies only when no bill to settle was chosen.
        if (!work_.settled_bill && same->paid_ahead) {
            return Failure(work_.supplier + " already has a bill named " + payable.invoice_number +
                           ", paid ahead (" + util::format_two_decimals(same->outstanding) +
                           " Dr): a payment opened it before the invoice was booked. Settle it "
                           "(settle bill " +
                           same->name + ") instead of opening a new one.");
        }
        return Failure(work_.supplier + " already has a bill named " + payable.invoice_number +
                       " in Tally. It looks like this invoice is already recorded.");
    }

    // Reads what the voucher needs beyond the payable itself. Only a failure to read the
    // supplier's GST details stops the run; the TDS details, the company profile and the rounding
    // ledgers are left out or empty when they cannot be read.
    std::expected<void, std::string> gather_details() {
        const ValidatedPayable& payable = work_.payable;
        // The narration is viewed inside `given`, which outlives the view.
        const std::string given = payable.narration.value_or("");
        const std::string_view narration = util::trim_unicode_whitespace(given);
        // A blank narration counts as none, and a text is made up: for supplier A and invoice
        // INV-7 it reads "A invoice INV-7 (email intake)".
        work_.narration = narration.empty() ? work_.supplier + " invoice " +
                                                  payable.invoice_number + " (email intake)"
                                            : std::string(narration);
        const auto state = payable.supplier_state
                               ? std::optional<std::string_view>(*payable.supplier_state)
                               : std::nullopt;
        auto details =
            fetch_supplier_gst_details(connection(), company(), work_.supplier, state, runtime_);
        if (!details) {
            return Failure(std::move(details.error()));
        }
        work_.supplier_details = std::move(*details);
        // The same condition as in `build_purchase_voucher_xml`, which adds the TDS part and puts
        // these details in it. Change both together.
        if (payable.tds_ledger && payable.tds_amount > 0.0) {
            work_.tds_details = tds_details_or_none(
                fetch_tds_ledger(connection(), company(), *payable.tds_ledger, runtime_));
        }
        // Taken once, before the import loop, so each attempt at this voucher carries the same
        // name.
        work_.tds_tax_name = now_nanos_text();
        // The consignee and the rounding ledgers are read for the invoice view alone;
        // `build_purchase_voucher_xml` drops the consignee in the other mode as well.
        if (payable.entry_mode == PurchaseEntryMode::invoice) {
            std::vector<std::string> names;
            collect_trimmed_strings(payable.gst_lines, names);
            for (const ExpenseLine& line : payable.expense_lines) {
                names.push_back(line.ledger);
            }
            if (payable.tds_ledger) {
                names.push_back(*payable.tds_ledger);
            }
            if (payable.round_off) {
                names.push_back(payable.round_off->ledger);
            }
            auto profile = fetch_company_gst_profile(connection(), company(), runtime_);
            if (profile) {
                work_.consignee = std::move(*profile);
            }
            work_.rounding_ledgers = rounding_ledgers_or_empty(
                fetch_rounding_ledgers(connection(), company(), names, runtime_));
        }
        return {};
    }

    // Finds the numbering series and, unless the user gave a number, the numbers already used in
    // its period. With a number given, the series is only reported in the log, so failing to read
    // it is tolerated. Without one it decides what is sent, and a failed read stops the run.
    std::expected<void, std::string> read_numbering() {
        const ValidatedPayable& payable = work_.payable;
        auto series = fetch_voucher_series(connection(), company(), work_.voucher_type, runtime_);
        if (payable.voucher_number) {
            work_.series = voucher_series_or_none(std::move(series));
        } else if (!series) {
            return Failure(std::move(series.error()));
        } else {
            work_.series = std::move(*series);
        }
        if (work_.series) {
            work_.window = pick_numbering_series(*work_.series, payable.date);
        }
        // Without a window no numbers are fetched, and the voucher is later sent without a number.
        if (work_.window && !payable.voucher_number) {
            auto used = fetch_used_voucher_numbers(connection(), company(), work_.voucher_type,
                                                   *work_.window, runtime_);
            if (!used) {
                return Failure(std::move(used.error()));
            }
            work_.used_numbers = std::move(*used);
        }
        return {};
    }

    // Turns TallyPrime's answer into the error for the user. A number the user typed gets advice
    // to change it; a number chosen here is only named in the fallback text.
    std::string refusal(std::string_view answer, const std::optional<std::string>& sent) const {
        if (work_.payable.voucher_number) {
            std::string described = tally::describe_import_rejection(
                answer, "Tally refused voucher number " + *work_.payable.voucher_number);
            // Full stops at the end are removed so that the added sentence follows just one:
            // "Duplicate number." becomes "Duplicate number. Change the number or leave it empty."
            while (described.ends_with('.')) {
                described.pop_back();
            }
            return described + ". Change the number or leave it empty.";
        }
        return tally::describe_import_rejection(
            answer, "Tally did not create the " + work_.voucher_type + " voucher" +
                        (sent ? " (voucher number " + *sent + ")" : std::string()));
    }

    // Tells the user which ledgers stay behind, since a refused voucher does not remove them.
    std::string with_created_ledgers(std::string error) const {
        if (!created_.empty()) {
            error += " Ledgers created before the failure: " + util::joined(created_, ", ") + ".";
        }
        return error;
    }

    // Resolves the voucher type, runs the preparing steps and then sends the voucher, up to
    // `most_attempts` times. Until the voucher is sent, the only things written are ledgers and
    // the supplier's bill-wise setting.
    std::expected<RecordPayableResult, std::string> record() {
        ValidatedPayable& payable = work_.payable;
        auto type = resolve_voucher_type(connection(), company(), payable.voucher_type, runtime_,
                                         masters_cache_);
        if (!type) {
            return Failure(std::move(type.error()));
        }
        work_.voucher_type = std::move(*type);
        // Each step uses what earlier ones left: the index comes first, the bill check needs the
        // supplier's final name, and the details need the respelled ledgers. Reading the numbers
        // last keeps short the time in which another voucher can take the one chosen here.
        for (auto step :
             {&Recording::look_up, &Recording::prepare_expense_ledgers,
              &Recording::prepare_supplier, &Recording::prepare_gst_ledgers, &Recording::check_bill,
              &Recording::gather_details, &Recording::read_numbering}) {
            if (auto done = (this->*step)(); !done) {
                return Failure(std::move(done.error()));
            }
        }

        int attempts = 0;
        std::optional<std::string> sent;
        std::string answer;
        tally_client::ImportResult counters;
        while (true) {
            ++attempts;
            // Worked out anew on each pass. The user's number wins; otherwise the next one follows
            // from the window and the used numbers, which a retry has refreshed. With neither,
            // `sent` stays empty.
            sent = payable.voucher_number;
            if (!sent && work_.window) {
                sent = next_series_number(*work_.window,
                                          work_.used_numbers.value_or(std::vector<std::string>{}));
            }
            const auto reply = tally::run_import_request(
                connection(),
                tally::build_import_request(company(), "Vouchers",
                                            build_purchase_voucher_xml(work_, sent)),
                runtime_);
            // Not tried again: the voucher may be booked already, and a second import could book
            // it twice.
            if (!reply) {
                // The import may have reached TallyPrime before its answer was lost.
                wrote_ = true;
                log_voucher_number_choice(log_, work_, sent, attempts, "error: " + reply.error());
                return Failure(reply.error());
            }
            answer = *reply;
            counters = tally_client::read_import_result(answer);
            wrote_ = wrote_ || counters.created > 0 || counters.altered > 0;
            // Another attempt makes sense only if nothing was created or altered, TallyPrime
            // reported an exception, and the number was chosen here. A number from the user is
            // never replaced by another.
            const bool retry = counters.created == 0 && counters.altered == 0 && sent &&
                               !payable.voucher_number && work_.window &&
                               counters.exceptions >= 1 && attempts < most_attempts;
            if (!retry) {
                break;
            }
            auto fresh = fetch_used_voucher_numbers(connection(), company(), work_.voucher_type,
                                                    *work_.window, runtime_);
            // Sending again is worthwhile only if the number was taken in the meantime. Say 42 was
            // sent: if the fresh list holds 42, the next pass picks from that list; if not, the
            // exception is put down to another cause and reported. A list that cannot be read ends
            // the attempts too.
            if (!fresh || std::ranges::find(*fresh, *sent) == fresh->end()) {
                break;
            }
            work_.used_numbers = std::move(*fresh);
        }

        // A recording only adds a voucher, so an answer that counts an altered one is handled as a
        // failure even when one was also created. The write flag is already set in that case.
        if (!tally::import_succeeded(answer) || counters.created <= 0 || counters.altered > 0) {
            const std::string error = refusal(answer, sent);
            log_voucher_number_choice(log_, work_, sent, attempts,
                                      "refused: " + util::take_chars(error, logged_error_chars));
            return Failure(with_created_ledgers(error));
        }
        log_voucher_number_choice(log_, work_, sent, attempts, "created");
        const std::string master_id(
            util::trim_unicode_whitespace(counters.last_voucher_id.value_or("")));
        // The voucher is booked and logged as created, but `finish` needs the id to read it back.
        // The run therefore ends as a failure with the write flag set.
        if (master_id.empty()) {
            return Failure(
                std::string("Tally created the voucher but did not return its MasterID"));
        }
        return finish(master_id, sent);
    }

    // The voucher is in the books from here on, so nothing below turns the run into a failure.
    // Trouble with the read-back, the payment or the outstanding amount shows in the message and
    // the fields of the result.
    RecordPayableResult finish(const std::string& master_id,
                               const std::optional<std::string>& sent) {
        const ValidatedPayable& payable = work_.payable;
        RecordPayableResult result;
        result.master_id = master_id;
        result.voucher_type = work_.voucher_type;
        result.date = payable.date;
        result.supplier_ledger = work_.supplier;
        result.bill_ref = payable.invoice_number;
        result.party_amount = payable.supplier_amount;
        result.created_ledgers = created_;
        result.billwise_enabled = billwise_enabled_;
        result.settled_bill = work_.settled_bill;

        std::optional<std::string> number_read;
        const auto voucher =
            fetch_voucher_by_master_id(connection(), company(), master_id, payable.date, runtime_);
        // Two tests, because the read can fail and can also succeed without finding a voucher. The
        // result is verified only if both the supplier and the invoice number occur in the text
        // read back.
        if (voucher && *voucher) {
            result.verified = xml_mentions_text(**voucher, work_.supplier) &&
                              xml_mentions_text(**voucher, payable.invoice_number);
            result.guid = voucher_guid(**voucher);
            number_read = parse_voucher_readback(**voucher);
        }
        // The number read back goes before the one sent, which may be empty or differ from what
        // TallyPrime stored.
        result.voucher_number = number_read ? number_read : sent;
        result.message =
            "Recorded " + payable.invoice_number + " as a payable of " +
            util::format_two_decimals(payable.supplier_amount) + " to " + work_.supplier + " (" +
            work_.voucher_type +
            (result.voucher_number ? " " + *result.voucher_number : std::string()) + ", MasterID " +
            master_id + ")" +
            (result.verified ? "" : ". Could not read it back to verify; check Tally.");

        // Runs after the import, because the bill to which the payment is re-pointed is opened by
        // the new voucher.
        if (payable.settle_with) {
            RepointOutcome repointed = repoint_payment_to_bill(
                connection(), company(), work_.supplier, payable.invoice_number,
                payable.supplier_amount, *payable.settle_with, runtime_);
            // Taken over before the result is looked at, as a re-pointing that failed may still
            // have changed something.
            wrote_ = wrote_ || repointed.books_may_have_changed;
            if (!repointed.result) {
                // The message copies the error text before the next line moves it away; the two
                // cannot change places.
                result.message += ". The payment was not re-pointed: " + repointed.result.error();
                result.settle_error = std::move(repointed.result.error());
            } else {
                const PaymentSettlement& settlement = *repointed.result;
                result.message += ". Settled " + util::format_two_decimals(settlement.applied) +
                                  " with " + settlement.voucher_type + " " +
                                  settlement.voucher_number.value_or(settlement.payment_master_id) +
                                  " on " + settlement.payment_date +
                                  (settlement.moved_from_ledger
                                       ? " (moved its debit from " + *settlement.moved_from_ledger +
                                             " to " + work_.supplier + ")"
                                       : std::string());
                // `settlement` refers to the value moved here, so this has to stay after the
                // message that reads it.
                result.settlement = std::move(*repointed.result);
            }
        }
        // The amount depends on what was settled. With a bill paid ahead, it is what remains on
        // that bill; with a re-pointed payment, what remains on the new one; both come from a
        // fresh list. Otherwise, also after a re-pointing that failed, the whole supplier amount
        // is open and no request is made.
        if (work_.settled_bill) {
            result.message += ". Settled against " + *work_.settled_bill + ", paid ahead";
            result.bill_outstanding = outstanding_of(*work_.settled_bill);
        } else if (result.settlement) {
            result.bill_outstanding = outstanding_of(payable.invoice_number);
        } else {
            result.bill_outstanding = payable.supplier_amount;
        }
        return result;
    }

    // The bill's outstanding amount in a fresh list: 0 when it is no longer listed, none when
    // the list could not be read, so a failed read never looks like a paid bill.
    std::optional<double> outstanding_of(std::string_view bill_name) {
        const auto bills =
            masters::fetch_open_bills(connection(), company(), work_.supplier, runtime_);
        if (!bills) {
            return std::nullopt;
        }
        const auto bill = std::ranges::find_if(*bills, [&](const LedgerBill& open) {
            return util::ascii_iequals(open.name, bill_name);
        });
        return bill == bills->end() ? 0.0 : bill->outstanding;
    }

    applog::AppLog& log_;
    tally::GatewayRuntime& runtime_;
    tally::TallyState* masters_cache_;
    // Filled step by step; a field is valid only once its step has run.
    PayableVoucherWork work_;
    LedgerIndex index_;
    // Names of the ledgers this run created and then found in the index, for the result and for
    // the error after a refused voucher.
    std::vector<std::string> created_;
    bool billwise_enabled_ = false;
    // Once true it stays true, whatever happens later in the run.
    bool wrote_ = false;
};

}  // namespace

// Copies the work record into a voucher specification and changes nothing in it, so each attempt
// can call it again with a different number. An empty `number` is passed on as such.
std::string build_purchase_voucher_xml(const PayableVoucherWork& work,
                                       const std::optional<std::string>& number) {
    const ValidatedPayable& payable = work.payable;
    PurchaseVoucherSpec spec;
    spec.invoice_view = payable.entry_mode == PurchaseEntryMode::invoice;
    spec.voucher_type = work.voucher_type;
    spec.date = payable.date;
    spec.voucher_number = number;
    spec.reference = payable.invoice_number;
    spec.reference_date = payable.reference_date;
    spec.party_ledger = work.supplier;
    spec.supplier = work.supplier_details;
    spec.consignee = spec.invoice_view ? work.consignee : std::nullopt;
    spec.narration = work.narration;
    spec.expense_lines = payable.expense_lines;
    spec.gst_lines = payable.gst_lines;
    spec.job_numbers = payable.job_numbers;
    spec.line_jobs = payable.line_jobs;
    // The first of several jobs stands for the voucher as a whole: J1 and J2 give J1. The single
    // `job_number` counts only when the list is empty.
    spec.voucher_job = !payable.job_numbers.empty() ? std::optional(payable.job_numbers.front())
                                                    : payable.job_number;
    spec.settle_bill = work.settled_bill;
    if (payable.tds_ledger && payable.tds_amount > 0.0) {
        spec.tds = PurchaseTds{work.tds_tax_name, work.tds_details, *payable.tds_ledger,
                               payable.tds_amount};
    }
    spec.round_off = payable.round_off;
    spec.rounding_ledgers = work.rounding_ledgers;
    spec.custom_fields = payable.custom_fields;
    return build_voucher_xml(spec);
}

// Builds the log entry that explains a number choice. Each key is present in each entry, with null
// for what was not read or does not apply, so entries can be compared field by field.
nlohmann::json voucher_number_choice_data(const PayableVoucherWork& work,
                                          const std::optional<std::string>& sent, int attempts,
                                          std::string_view outcome) {
    const auto or_null = [](const auto& value) -> nlohmann::json {
        if (value) {
            return *value;
        }
        return nullptr;
    };
    std::optional<std::uint32_t> highest;
    // Needs the window and the used numbers together. Null when the user gave the number, since
    // the used ones are not fetched then.
    if (work.window && work.used_numbers) {
        highest = highest_series_number(*work.window, *work.used_numbers);
    }
    nlohmann::json data = nlohmann::json::object();
    data["company"] = work.payable.company;
    data["voucherType"] = work.voucher_type;
    data["date"] = work.payable.date;
    data["method"] = work.series ? nlohmann::json(work.series->method) : nlohmann::json(nullptr);
    data["prefix"] = work.window ? nlohmann::json(work.window->prefix) : nlohmann::json(nullptr);
    data["periodFrom"] = work.window ? nlohmann::json(work.window->start) : nlohmann::json(nullptr);
    data["periodTo"] = work.window ? nlohmann::json(work.window->end) : nlohmann::json(nullptr);
    data["width"] = work.series ? nlohmann::json(work.series->width) : nlohmann::json(nullptr);
    // Zero means the list was read and was empty; null means it was not read.
    data["usedCount"] =
        work.used_numbers ? nlohmann::json(work.used_numbers->size()) : nlohmann::json(nullptr);
    data["highestUsed"] = or_null(highest);
    data["sent"] = or_null(sent);
    data["userSet"] = work.payable.voucher_number.has_value();
    data["attempts"] = attempts;
    data["outcome"] = std::string(outcome);
    return data;
}

// Called once in a run that gets as far as sending the voucher: after a lost answer, a refusal or
// a success. Retries have no entries of their own and show only in `attempts`.
void log_voucher_number_choice(applog::AppLog& log, const PayableVoucherWork& work,
                               const std::optional<std::string>& sent, int attempts,
                               std::string_view outcome) {
    log.append(applog::app_log_file, "info", "voucher-number", "purchase voucher number",
               voucher_number_choice_data(work, sent, attempts, outcome));
}

// Each call works on a `Recording` of its own, so no index, ledger name or write flag carries over
// from one bill to the next.
PayableOutcome record_payable_in_tally(ValidatedPayable payable, applog::AppLog& log,
                                       tally::GatewayRuntime& runtime,
                                       tally::TallyState* masters_cache) {
    return Recording(std::move(payable), log, runtime, masters_cache).run();
}

}  // namespace zorvane::payables
