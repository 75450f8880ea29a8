// Feeds one input to the pull tokenizer and to every answer reader, and checks what they
// promise whatever the input: the tokenizer ends, moves forward and keeps its stack
// consistent; the readers never give a record without its name or an empty optional text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_require.h"
#include "tally_client/client/amount_text.h"
#include "tally_client/client/company_list.h"
#include "tally_client/client/import_result.h"
#include "tally_client/client/tally_company.h"
#include "tally_client/client/tally_currency.h"
#include "tally_client/client/tally_group.h"
#include "tally_client/client/tally_report_row.h"
#include "tally_client/client/voucher_currencies.h"
#include "tally_client/client/voucher_reader.h"
#include "tally_client/client/xml_pull_reader.h"

namespace {

using namespace zorvane::tally_client;

using zorvane::fuzz::require;

void require_present_text(const std::optional<std::string>& text) {
    require(!text || !text->empty());
}

// An amount that is NaN or infinite fails here. The foreign detail may be missing, but when
// present it must be whole: both figures finite and both currencies named, so a detail with a rate
// and no base currency is refused.
void require_amount(double value, const std::optional<TallyForexDetail>& detail) {
    require(std::isfinite(value));
    require(!detail ||
            (std::isfinite(detail->foreign_amount) && std::isfinite(detail->exchange_rate) &&
             !detail->foreign_currency.empty() && !detail->base_currency.empty()));
}

void check_vouchers(std::string_view input, const std::vector<TallyCurrency>& currencies) {
    auto vouchers = parse_vouchers(input, nullptr);
    for (const auto& voucher : vouchers) {
        // A voucher may come back without an amount, and its detail is then left unchecked.
        // Ledger, bill, item and batch amounts below are plain numbers and are checked every time.
        if (voucher.amount) {
            require_amount(*voucher.amount, voucher.amount_detail);
        }
        for (const auto& entry : voucher.ledger_entries) {
            // Ledger amounts are magnitudes, with the side carried by the flags. Zero passes, and
            // NaN fails because it compares false with 0.
            require(!entry.ledger_name.empty() && entry.amount >= 0);
            require_amount(entry.amount, entry.amount_detail);
            // The two flags exclude each other, though both may be false.
            require(!(entry.is_credit && entry.is_deemed_positive));
            for (const auto& bill : entry.bill_allocations) {
                require(!bill.name.empty() && bill.amount >= 0);
                require_amount(bill.amount, bill.amount_detail);
            }
        }
        for (const auto& item : voucher.inventory_entries) {
            require(!item.stock_item_name.empty());
            require_amount(item.amount, item.amount_detail);
            for (const auto& batch : item.batch_allocations) {
                require(!batch.godown_name.empty() && !batch.batch_name.empty());
                require_amount(batch.amount, batch.amount_detail);
            }
            for (const auto& rate : item.rate_details) {
                require(!rate.gst_rate_duty_head.empty() && std::isfinite(rate.gst_rate));
            }
        }
    }
    // The answer has to be taken before the resolver runs, because the resolver gets the same
    // vector that is asked again afterwards. Resolving may fill in currencies but must not change
    // whether the vouchers count as needing it.
    const bool needed = needs_currency_resolution(vouchers);
    resolve_voucher_currencies(vouchers, currencies);
    require(needs_currency_resolution(vouchers) == needed);
}

void check_tokenizer(std::string_view input) {
    XmlPullReader reader(input);
    std::size_t last_offset = 0;
    std::size_t events = 0;
    while (true) {
        const XmlEvent event = reader.next();
        // Turns a tokenizer that stops advancing into a failure instead of an endless loop. An
        // input of 10 bytes may yield at most 12 events, the closing one included, and an empty
        // input at most 2.
        require(++events <= input.size() + 2);
        // Offsets may repeat but not go back, and may equal the input size, as an event at the
        // very end has no byte after it.
        require(event.offset >= last_offset && event.offset <= input.size());
        last_offset = event.offset;
        if (event.kind == XmlEventKind::EndOfDocument) {
            // The two ways out of the loop exclude each other: a clean end leaves no fault stored,
            // while a fault event must have one stored at its own offset.
            require(!reader.fault());
            break;
        }
        if (event.kind == XmlEventKind::Fault) {
            require(reader.fault() && reader.fault()->offset == event.offset);
            break;
        }
        if (event.kind == XmlEventKind::Text) {
            require(!event.text.empty());
        } else {
            require(!event.name.empty());
        }
        // The stack is read after next() returned, so the element just opened must already be on
        // top of it.
        if (event.kind == XmlEventKind::StartTag) {
            require(!reader.open_elements().empty() && reader.open_elements().back() == event.name);
        }
        // Runs on every event that does not end the loop, texts included. The count cannot exceed
        // the bytes of the attribute part, so with an empty part the first next() must already
        // report the end.
        XmlAttributeScanner scanner(event.attributes);
        std::size_t attributes = 0;
        while (scanner.next()) {
            require(++attributes <= event.attributes.size());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_tokenizer(input);

    const ImportResult result = read_import_result(input);
    require_present_text(result.last_master_id);
    require_present_text(result.last_voucher_id);
    for (const auto& error : result.line_errors) {
        require(!error.empty());
    }
    require_present_text(read_company_list(input));
    for (const auto& group : read_groups(input)) {
        require(!group.name.empty());
        require_present_text(group.parent);
    }
    for (const auto& ledger : read_ledgers(input)) {
        require(!ledger.name.empty());
        require_present_text(ledger.parent);
    }
    for (const auto& company : read_company_details(input)) {
        require(!company.name.empty());
        require_present_text(company.state_name);
        require_present_text(company.fax_number);
        for (const auto& line : company.address) {
            require(!line.empty());
        }
    }
    // Read once and used twice: to resolve the vouchers, then for the checks on names below.
    const auto currencies = read_currencies(input);
    check_vouchers(input, currencies);
    if (const auto amount = parse_amount_text(input)) {
        require_amount(amount->value, amount->detail);
    }
    for (std::size_t i = 0; i < currencies.size(); ++i) {
        require(!currencies[i].name.empty());
        require(currency_matches(currencies[i], currencies[i].name));
        // Names must differ, but each is compared only with the 63 that follow it, which keeps the
        // work linear in the number of currencies. Index 0 is compared with 1 to 63, not with 64.
        for (std::size_t j = i + 1; j < currencies.size() && j < i + 64; ++j) {
            require(currencies[i].name != currencies[j].name);
        }
    }
    // The three report readers share one signature, so one loop holds them to the same rule: a row
    // needs a name, either amount may be absent, and a present one must be finite.
    for (auto reader : {read_balance_sheet, read_trial_balance, read_profit_and_loss}) {
        for (const auto& row : reader(input)) {
            require(!row.name.empty());
            require(!row.first_amount || std::isfinite(*row.first_amount));
            require(!row.second_amount || std::isfinite(*row.second_amount));
        }
    }
    return 0;
}
