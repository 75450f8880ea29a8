/*
 * Reduces party names and GSTINs to comparable keys and uses them to pick at most one creditor
 * ledger from two TallyPrime XML answers. The blocking entry point requests ledgers and groups,
 * then hands both texts to find_party_ledger. That function builds the wanted keys once and walks
 * the ledgers in answer order, holding exact and partial name candidates back because a GSTIN
 * match further down still beats them.
 */
#include "src/masters/party_ledger_finder.h"

#include <array>
#include <vector>

#include "src/masters/company_queries.h"
#include "src/masters/group_ledger_queries.h"
#include "src/tally/tally_names.h"
#include "src/tally/xml_tag_readers.h"
#include "src/util/text.h"

namespace zorvane::masters {
namespace {

// Replaced in this order, so "private limited" goes before "limited" can split it.
constexpr std::array<std::string_view, 7> company_form_words{
    "private limited", "pvt. ltd.", "pvt ltd", "pvt.ltd.", "limited", "ltd", "llp"};

// Explicit ranges do not depend on the locale and are defined for negative char values, unlike
// std::isalnum; bytes of non-ASCII characters give false.
bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// One key is the other followed by a blank and further words.
bool extends_by_words(std::string_view longer, std::string_view shorter) {
    // The size test comes first so that the index stays in range. "acme traders pune" extends
    // "acme traders", while "acme tradersville" does not. Keys never begin with a blank, so
    // nothing extends an empty key.
    return longer.size() > shorter.size() && longer.starts_with(shorter) &&
           longer[shorter.size()] == ' ';
}

}  // namespace

std::string gstin_key(std::string_view gstin) {
    std::string key;
    for (const char c : gstin) {
        if (is_ascii_alnum(c)) {
            key.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        }
    }
    return key;
}

std::string normalize_party_name(std::string_view name) {
    std::string text = util::to_lower_full(name);
    for (const std::string_view word : company_form_words) {
        std::string replaced;
        std::size_t position = 0;
        while (true) {
            const std::size_t found = text.find(word, position);
            if (found == std::string::npos) {
                break;
            }
            replaced.append(text, position, found - position).push_back(' ');
            // The search goes on behind the word in the old text, so the inserted blank is not
            // scanned in this pass. "Unlimited Foods Ltd" ends up as "un foods".
            position = found + word.size();
        }
        replaced.append(text, position);
        text = std::move(replaced);
    }
    // Every byte of a non-ASCII character is a blank too; runs of blanks collapse below.
    std::string key;
    bool pending_blank = false;
    for (const char c : text) {
        if (!is_ascii_alnum(c)) {
            // A blank is only remembered here and written before the next letter or digit, which
            // drops leading and trailing blanks.
            pending_blank = !key.empty();
            continue;
        }
        if (pending_blank) {
            key.push_back(' ');
            pending_blank = false;
        }
        key.push_back(c);
    }
    return key;
}

std::optional<PartyLedgerMatch> find_party_ledger(std::string_view ledgers_answer,
                                                  std::string_view groups_answer,
                                                  std::string_view gstin, std::string_view name) {
    const tally::GroupParentMap parents = read_group_parent_map(groups_answer);
    const std::string wanted_gstin = gstin_key(gstin);
    const std::string wanted_name = normalize_party_name(name);
    std::optional<std::string> exact;
    std::vector<std::string> partial;
    for (const std::string_view element : tally::xml_tag_bodies(ledgers_answer, "LEDGER")) {
        auto ledger = tally::xml_attribute_value(element, "NAME");
        if (!ledger) {
            continue;
        }
        const std::string parent = tally::xml_first_tag_text(element, "PARENT").value_or("");
        // Tested before any match, so a ledger outside the creditors is not returned even when its
        // GSTIN or name agrees.
        if (!tally::is_within_group(parents, parent, "Sundry Creditors")) {
            continue;
        }
        if (!wanted_gstin.empty()) {
            const auto party_gstin = tally::xml_first_tag_text(element, "PARTYGSTIN");
            if (party_gstin && gstin_key(*party_gstin) == wanted_gstin) {
                return PartyLedgerMatch{std::move(*ledger), "gstin"};
            }
        }
        if (wanted_name.empty()) {
            continue;
        }
        const std::string key = normalize_party_name(*ledger);
        if (key == wanted_name) {
            // The first exact match stays; the loop still runs on, since a later ledger may match
            // by GSTIN.
            if (!exact) {
                exact = std::move(*ledger);
            }
        } else if (extends_by_words(key, wanted_name) || extends_by_words(wanted_name, key)) {
            partial.push_back(std::move(*ledger));
        }
    }
    if (exact) {
        return PartyLedgerMatch{std::move(*exact), "name"};
    }
    // Wanted "acme" with creditors "Acme Pune" and "Acme Delhi" gives two candidates, hence no
    // match.
    if (partial.size() == 1) {
        return PartyLedgerMatch{std::move(partial.front()), "partial_name"};
    }
    return std::nullopt;
}

std::expected<std::optional<PartyLedgerMatch>, std::string> tally_find_party_ledger_blocking(
    const tally::TallyConnection& connection, std::string_view company, std::string_view gstin,
    std::string_view name, tally::GatewayRuntime& runtime) {
    // The order of the requests fixes the indexes below: ledgers are answer 0, groups answer 1.
    const auto answers = run_company_details_requests(
        connection, company,
        {{"VorlanPartyLedgers", "Ledger", "Name, Parent, PartyGSTIN"},
         {"VorlanPartyGroups", "Group", "Name, Parent"}},
        runtime);
    if (!answers) {
        return std::unexpected(answers.error());
    }
    return find_party_ledger((*answers)[0], (*answers)[1], gstin, name);
}

}  // namespace zorvane::masters
