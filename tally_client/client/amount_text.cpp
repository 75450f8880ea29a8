#include "tally_client/client/amount_text.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <array>
#include <memory>

#include <pcre2.h>

#include "src/util/text.h"
#include "tally_client/client/answer_values.h"

namespace zorvane::tally_client {
namespace {

// Amount texts are short; a text that needs more steps than this is not an amount, and
// stopping there keeps a hostile 100 KB text from costing more than a few milliseconds.
constexpr std::uint32_t match_step_limit = 200000;
constexpr std::uint32_t match_depth_limit = 2000;

constexpr std::string_view currency_amount_pattern =
    R"((?x)^\s*(-)?\s*([^\d.\-]*?)\s*([\d.]+)\s*([^\d.\-]*?)\s*$)";
constexpr std::string_view exchange_rate_pattern =
    R"((?x)^\s*([^\d./]+?)\s*([\d.]+)\s*/\s*(.+?)\s*$)";

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchContextDeleter {
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// A compiled pattern with its match limits; created once, then only read.
class CompiledPattern {
  public:
    explicit CompiledPattern(std::string_view pattern) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                  PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &error, &offset,
                                  nullptr));
        context_.reset(pcre2_match_context_create(nullptr));
        if (context_) {
            pcre2_set_match_limit(context_.get(), match_step_limit);
            pcre2_set_depth_limit(context_.get(), match_depth_limit);
        }
    }

    // The groups of a whole-text match (absent groups as nothing), or nothing when the text
    // does not match, is not valid UTF-8, or needs more steps than the limit.
    template <std::size_t Groups>
    std::optional<std::array<std::optional<std::string_view>, Groups>> match(
        std::string_view text) const {
        if (!code_ || !context_) {
            return std::nullopt;
        }
        const std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
            pcre2_match_data_create_from_pattern(code_.get(), nullptr));
        if (!data) {
            return std::nullopt;
        }
        const int result = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(text.data()),
                                       text.size(), 0, 0, data.get(), context_.get());
        if (result <= 0) {
            return std::nullopt;
        }
        const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data.get());
        std::array<std::optional<std::string_view>, Groups> groups{};
        for (std::size_t group = 1; group <= Groups && static_cast<int>(group) < result; ++group) {
            const PCRE2_SIZE begin = vector[2 * group];
            const PCRE2_SIZE end = vector[2 * group + 1];
            if (begin != PCRE2_UNSET) {
                groups[group - 1] = text.substr(begin, end - begin);
            }
        }
        return groups;
    }

  private:
    std::unique_ptr<pcre2_code, CodeDeleter> code_;
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> context_;
};

const CompiledPattern& currency_amount_regex() {
    static const CompiledPattern pattern(currency_amount_pattern);
    return pattern;
}

const CompiledPattern& exchange_rate_regex() {
    static const CompiledPattern pattern(exchange_rate_pattern);
    return pattern;
}

std::optional<std::string> non_empty_trimmed(std::optional<std::string_view> group) {
    if (!group) {
        return std::nullopt;
    }
    const std::string_view trimmed = util::trim_unicode_whitespace(*group);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

// The fallback for texts that are not in the foreign form: the digits and points of the
// part before any "=", negative when that part holds a minus sign anywhere.
std::optional<TallyAmount> digits_of(std::string_view part) {
    part = util::trim_unicode_whitespace(part);
    const bool negative = part.find('-') != std::string_view::npos;
    const std::string kept = keep_number_chars(part);
    if (kept.empty()) {
        return std::nullopt;
    }
    const auto value = parse_decimal_text(kept);
    if (!value) {
        return std::nullopt;
    }
    return TallyAmount{negative ? -*value : *value, std::nullopt};
}

std::optional<TallyAmount> parse_foreign_form(std::string_view foreign_part,
                                              std::string_view rate_part,
                                              std::string_view base_part) {
    const auto foreign = parse_currency_amount(foreign_part);
    const auto base = parse_currency_amount(base_part);
    if (!foreign || !base) {
        return std::nullopt;
    }
    const auto rate_groups = exchange_rate_regex().match<3>(rate_part);
    if (!rate_groups) {
        return std::nullopt;
    }
    const auto rate = parse_decimal_text(rate_groups->at(1).value_or(std::string_view{}));
    if (!rate) {
        return std::nullopt;
    }
    auto foreign_currency =
        first_non_empty_text(non_empty_trimmed(rate_groups->at(2)), foreign->second);
    auto base_currency = first_non_empty_text(non_empty_trimmed(rate_groups->at(0)), base->second);
    if (!foreign_currency || !base_currency) {
        return std::nullopt;
    }
    TallyForexDetail detail;
    detail.foreign_currency = std::move(*foreign_currency);
    detail.base_currency = std::move(*base_currency);
    detail.foreign_amount = foreign->first;
    detail.exchange_rate = *rate;
    return TallyAmount{base->first, std::move(detail)};
}

}  // namespace

std::optional<TallyAmount> parse_amount_text(std::string_view text) {
    const std::string_view trimmed = util::trim_unicode_whitespace(text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    if (is_decimal_number_text(trimmed)) {
        // A number beyond the range of a double is no amount; its digits are not read
        // again by the fallback below.
        const auto plain = parse_decimal_text(trimmed);
        return plain ? std::optional<TallyAmount>(TallyAmount{*plain, std::nullopt}) : std::nullopt;
    }
    const std::size_t at = trimmed.find('@');
    const std::size_t equals =
        at == std::string_view::npos ? std::string_view::npos : trimmed.find('=', at + 1);
    if (equals == std::string_view::npos) {
        return digits_of(trimmed.substr(0, trimmed.find('=')));
    }
    const std::string_view base_part = util::trim_unicode_whitespace(trimmed.substr(equals + 1));
    if (auto amount = parse_foreign_form(
            util::trim_unicode_whitespace(trimmed.substr(0, at)),
            util::trim_unicode_whitespace(trimmed.substr(at + 1, equals - at - 1)), base_part)) {
        return amount;
    }
    // A breakdown we cannot read (digits of another script, thousands separators) must not
    // lose the entry: the base side still says what the amount is in the books' currency.
    if (const auto base = parse_currency_amount(base_part)) {
        return TallyAmount{base->first, std::nullopt};
    }
    return digits_of(base_part);
}

std::optional<std::pair<double, std::optional<std::string>>> parse_currency_amount(
    std::string_view side) {
    const auto groups = currency_amount_regex().match<4>(side);
    if (!groups) {
        return std::nullopt;
    }
    const auto value = parse_decimal_text(groups->at(2).value_or(std::string_view{}));
    if (!value) {
        return std::nullopt;
    }
    const double signed_value = groups->at(0) ? -*value : *value;
    auto currency = non_empty_trimmed(groups->at(1));
    if (!currency) {
        currency = non_empty_trimmed(groups->at(3));
    }
    return std::pair{signed_value, std::move(currency)};
}

std::string keep_number_chars(std::string_view text) {
    std::string kept;
    for (const char byte : text) {
        if ((byte >= '0' && byte <= '9') || byte == '.') {
            kept += byte;
        }
    }
    return kept;
}

std::optional<std::string> first_non_empty_text(const std::optional<std::string>& first,
                                                const std::optional<std::string>& second) {
    if (first && !first->empty()) {
        return first;
    }
    if (second && !second->empty()) {
        return second;
    }
    return std::nullopt;
}

}  // namespace zorvane::tally_client
