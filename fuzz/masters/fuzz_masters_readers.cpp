// Feeds one input to the masters' readers of TallyPrime answers and to the name keys, and
// checks what they promise whatever the input: the company names are unique with ASCII case
// aside and never blank; an identity's date is written YYYY-MM-DD; a books-begin date is a
// real day; every TDS duty ledger has a positive rate or none; a party match says how it
// matched; a name key has no blank at its ends nor two in a row, and only ASCII letters,
// digits and blanks; a GSTIN key only upper-case letters and digits; the group tree, built from the input's lines, holds one
// record per group.
//
// The input is cut at its first NUL byte (if any): the ledgers answer before, the groups
// answer after. The first line serves as a name, a GSTIN and a company.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_require.h"
#include "src/masters/company_queries.h"
#include "src/masters/day_book.h"
#include "src/masters/group_ledger_queries.h"
#include "src/masters/group_tree.h"
#include "src/masters/party_ledger_finder.h"
#include "src/util/text.h"

namespace {

using namespace zorvane::masters;

using zorvane::fuzz::require;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

void check_name_key(std::string_view key) {
    require(key.empty() || (key.front() != ' ' && key.back() != ' '));
    require(!key.contains("  "));
    for (const char c : key) {
        require(c == ' ' || is_digit(c) || (c >= 'a' && c <= 'z'));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find('\0');
    const std::string_view ledgers = input.substr(0, cut);
    const std::string_view groups = cut == std::string_view::npos ? input : input.substr(cut + 1);
    const std::string_view first_line = input.substr(0, std::min<std::size_t>(input.find('\n'), 64));

    const auto names = read_company_names(input);
    for (std::size_t i = 0; i < names.size(); ++i) {
        require(!zorvane::util::trim_unicode_whitespace(names[i]).empty());
        for (std::size_t j = 0; j < i; ++j) {
            require(!zorvane::util::ascii_iequals(names[i], names[j]));
        }
    }

    if (const auto identity = read_company_identity(input, first_line)) {
        const std::string& date = identity->books_from;
        require(date.size() == 10 && date[4] == '-' && date[7] == '-');
    }

    // The first day of a company's books, and any day read, is a real day written back as
    // eight digits.
    if (const auto day = read_books_from(input, first_line)) {
        require(day->ok() && write_calendar_day(*day).size() == 8);
    }
    if (const auto day = read_calendar_day(first_line)) {
        require(day->ok() && write_calendar_day(*day).size() == 8);
    }

    const auto info = read_ledger_tds_info(ledgers, groups, first_line);
    for (const auto& ledger : info.ledgers) {
        require(!ledger.rate || *ledger.rate > 0);
    }

    if (const auto match = find_party_ledger(ledgers, groups, first_line, first_line)) {
        require(match->matched_by == "gstin" || match->matched_by == "name" ||
                match->matched_by == "partial_name");
    }
    check_name_key(normalize_party_name(input));
    for (const char c : gstin_key(input)) {
        require(is_digit(c) || (c >= 'A' && c <= 'Z'));
    }

    // Lines "name<TAB>parent" as groups; a loop is refused, everything else kept.
    std::vector<zorvane::tally_client::TallyGroup> tree_groups;
    std::string_view rest = input.substr(0, 4096);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        const std::size_t tab = line.find('\t');
        if (!line.empty()) {
            zorvane::tally_client::TallyGroup group{std::string(line.substr(0, tab)), std::nullopt};
            if (tab != std::string_view::npos) {
                group.parent = std::string(line.substr(tab + 1));
            }
            tree_groups.push_back(std::move(group));
        }
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    const std::size_t count = tree_groups.size();
    if (const auto tree = build_group_tree(std::move(tree_groups), {})) {
        require(tree->size() == count);
    }
    return 0;
}
