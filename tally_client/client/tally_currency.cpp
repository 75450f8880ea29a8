/*
 * Collects the currency records of an answer into a list that holds one record per name.
 * read_currencies has each record filled by apply_text, text by text, and passes the completed
 * record to a CurrencyList, which finds an earlier record of that name through its index.
 * add_currency applies the same rule to a list the caller owns, searching it from the front. Both
 * leave the choice between two records to keep_richer.
 */
#include "tally_client/client/tally_currency.h"

#include <unordered_map>

#include "src/util/text.h"
#include "tally_client/client/answer_reading.h"
#include "tally_client/client/answer_values.h"

namespace zorvane::tally_client {
namespace {

// One point for each descriptive field present; the record with more describes the
// currency better. Decimal symbol, printing places and the flags do not count.
int richness(const TallyCurrency& currency) {
    return static_cast<int>(currency.original_name.has_value()) +
           static_cast<int>(currency.mailing_name.has_value()) +
           static_cast<int>(currency.expanded_symbol.has_value()) +
           static_cast<int>(currency.guid.has_value()) +
           static_cast<int>(currency.decimal_places.has_value());
}

// The winner replaces the other record whole; fields are not merged. An existing record with just
// a GUID scores 1, so a candidate with a mailing name and decimal places scores 2 and takes its
// place, and the GUID is gone. The strict comparison lets the earlier record win a tie.
void keep_richer(TallyCurrency& existing, TallyCurrency candidate) {
    if (richness(candidate) > richness(existing)) {
        existing = std::move(candidate);
    }
}

// add_currency with an index by name, so that a long answer costs no quadratic search.
class CurrencyList {
  public:
    void add(TallyCurrency currency) {
        // The size is read before the push below, so it is the position the new record will take:
        // the third distinct name is stored with 2. The key is a copy of the name, which leaves
        // the currency whole for the move.
        const auto [found, inserted] =
            position_by_name_.try_emplace(currency.name, currencies_.size());
        if (inserted) {
            currencies_.push_back(std::move(currency));
        } else {
            keep_richer(currencies_[found->second], std::move(currency));
        }
    }
    // Must be the last call on the list: the index keeps its positions although the records have
    // been moved out.
    std::vector<TallyCurrency> take() { return std::move(currencies_); }

  private:
    std::vector<TallyCurrency> currencies_;
    std::unordered_map<std::string, std::size_t> position_by_name_;
};

void apply_text(TallyCurrency& currency, std::string_view element, std::string_view raw) {
    auto text = usable_text(raw);
    if (!text) {
        return;
    }
    // The first name stays, while a repeated text of another element overwrites the earlier one.
    if (element == "NAME") {
        if (currency.name.empty()) {
            currency.name = std::move(*text);
        }
    } else if (element == "ORIGINALNAME") {
        currency.original_name = std::move(text);
    } else if (element == "MAILINGNAME") {
        currency.mailing_name = std::move(text);
    } else if (element == "EXPANDEDSYMBOL") {
        currency.expanded_symbol = std::move(text);
    } else if (element == "DECIMALSYMBOL") {
        currency.decimal_symbol = std::move(text);
    } else if (element == "DECIMALPLACES") {
        currency.decimal_places = parse_small_int(*text);
    } else if (element == "DECIMALPLACESFORPRINTING") {
        currency.decimal_places_for_printing = parse_small_int(*text);
    } else if (element == "ISSUFFIX") {
        currency.is_suffix = parse_yes_no(*text);
    } else if (element == "HASSPACE") {
        currency.has_space = parse_yes_no(*text);
    } else if (element == "INMILLIONS") {
        currency.in_millions = parse_yes_no(*text);
    } else if (element == "GUID") {
        currency.guid = std::move(text);
    }
}

}  // namespace

std::vector<TallyCurrency> read_currencies(std::string_view answer) {
    CurrencyList currencies;
    read_named_records<TallyCurrency>(answer, "CURRENCY", apply_text, [&](TallyCurrency currency) {
        currencies.add(std::move(currency));
    });
    return currencies.take();
}

void add_currency(std::vector<TallyCurrency>& currencies, TallyCurrency currency) {
    for (auto& existing : currencies) {
        if (existing.name == currency.name) {
            keep_richer(existing, std::move(currency));
            return;
        }
    }
    currencies.push_back(std::move(currency));
}

bool currency_matches(const TallyCurrency& currency, std::string_view text) {
    // An empty text names no currency.
    if (text.empty()) {
        return false;
    }
    return util::ascii_iequals(currency.name, text) ||
           (currency.original_name && util::ascii_iequals(*currency.original_name, text));
}

}  // namespace zorvane::tally_client
