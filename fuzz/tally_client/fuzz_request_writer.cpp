// Builds group, ledger, voucher and report requests from arbitrary texts and checks what the
// writer promises whatever the texts hold: the request is well-formed XML whose
// every text decodes, and its element structure is the one the same record gets with plain
// texts, so no name, narration or company can add, drop or close an element.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_require.h"
#include "src/util/text.h"
#include "tally_client/client/export_envelopes.h"
#include "tally_client/client/import_envelopes.h"
#include "tally_client/client/xml_pull_reader.h"
#include "tally_client/client/xml_references.h"
#include "tally_client/models/tally_group_master.h"
#include "tally_client/models/tally_ledger_master.h"
#include "tally_client/models/voucher_posting.h"

namespace {

using namespace zorvane::tally_client;

using zorvane::fuzz::require;

// The tags of a request, in order, with the texts left out; aborts on malformed XML.
std::vector<std::string> tag_sequence(const std::string& request) {
    std::vector<std::string> tags;
    XmlPullReader reader(request);
    for (;;) {
        const XmlEvent event = reader.next();
        switch (event.kind) {
            case XmlEventKind::StartTag:
                tags.push_back("<" + std::string(event.name));
                break;
            case XmlEventKind::EndTag:
                tags.push_back("</" + std::string(event.name));
                break;
            case XmlEventKind::EmptyTag:
                tags.push_back("<" + std::string(event.name) + "/");
                break;
            case XmlEventKind::Text:
                require(decode_xml_text(event.text).has_value());
                break;
            case XmlEventKind::EndOfDocument:
                require(reader.open_elements().empty());
                return tags;
            case XmlEventKind::Fault:
                std::abort();
        }
    }
}

// Both requests built, or both refused; when built, the same tags.
void require_same_structure(const std::expected<std::string, TallySdkError>& fuzzed,
                            const std::expected<std::string, TallySdkError>& plain) {
    require(plain.has_value());
    if (!fuzzed) {
        return;  // only a text that is not UTF-8 is refused
    }
    require(tag_sequence(*fuzzed) == tag_sequence(*plain));
}

// Splits the input at NUL bytes into at least `count` texts.
std::vector<std::string> texts_of(std::string_view input, std::size_t count) {
    std::vector<std::string> texts;
    std::size_t start = 0;
    while (start <= input.size()) {
        const std::size_t end = std::min(input.find('\0', start), input.size());
        texts.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    texts.resize(std::max(texts.size(), count));
    return texts;
}

// A text that neither markup nor white space can affect; empty stays empty.
std::string plain_of(const std::string& text) {
    return text.empty() ? std::string() : std::string("x");
}

TallyGroupMaster group_of(const std::vector<std::string>& t) {
    TallyGroupMaster group;
    group.name = t[0];
    group.parent = t[1];
    group.alias = std::vector<std::string>{t[2], t[3]};
    group.state_name = t[4];
    group.affects_gross_profit = t[5];
    group.group_type = "Income";
    return group;
}

TallyLedgerMaster ledger_of(const std::vector<std::string>& t) {
    TallyLedgerMaster ledger;
    ledger.name = t[0];
    ledger.parent = t[1];
    ledger.address = std::vector<std::string>{t[2]};
    ledger.bank_details = t[3];
    ledger.tds_category_name = t[4];
    return ledger;
}

TallyVoucher voucher_of(const std::vector<std::string>& t) {
    TallyVoucher voucher;
    voucher.voucher_type_name = t[0];
    voucher.date = t[1];
    voucher.narration = t[2];
    voucher.reference = t[3];
    voucher.ledger_entries = {{.ledger_name = t[4], .amount = 1.0, .is_deemed_positive = true},
                              {.ledger_name = t[5], .amount = 1.0, .is_party_ledger = true}};
    return voucher;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> texts =
        texts_of(std::string_view(reinterpret_cast<const char*>(data), size), 6);
    std::vector<std::string> plain;
    std::transform(texts.begin(), texts.end(), std::back_inserter(plain), plain_of);

    require_same_structure(build_group_import_request(group_master_to_map(group_of(texts))),
                           build_group_import_request(group_master_to_map(group_of(plain))));
    require_same_structure(build_ledger_import_request(ledger_master_to_map(ledger_of(texts))),
                           build_ledger_import_request(ledger_master_to_map(ledger_of(plain))));
    require_same_structure(build_voucher_import_request(voucher_to_map(voucher_of(texts))),
                           build_voucher_import_request(voucher_to_map(voucher_of(plain))));

    // The company is trimmed, so a blank one is absent on both sides.
    const bool blank_company = zorvane::util::trim_unicode_whitespace(texts[5]).empty();
    require_same_structure(
        build_report_export_request(texts[0], std::nullopt, std::nullopt, texts[5], true),
        build_report_export_request("x", std::nullopt, std::nullopt, blank_company ? "" : "x",
                                    true));
    return 0;
}
