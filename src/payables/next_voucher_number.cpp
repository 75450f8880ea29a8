/*
 * Runs the forecast as a chain in which each step feeds the next: the resolved type name selects
 * the series, the series and the date select one window, and the window bounds the numbers read. A
 * step that fails ends the chain with its own text, while a missing series or window ends it with
 * a success that holds nothing.
 */
#include "src/payables/next_voucher_number.h"

#include <utility>

#include "src/payables/voucher_series.h"

namespace zorvane::payables {

std::expected<std::optional<NextVoucherNumber>, std::string> tally_next_voucher_number_blocking(
    const tally::TallyConnection& connection, std::string_view company, std::string_view date,
    const std::optional<std::string>& voucher_type, tally::GatewayRuntime& runtime,
    tally::TallyState* masters_cache) {
    auto type_name = resolve_voucher_type(connection, company, voucher_type, runtime, masters_cache);
    if (!type_name) {
        return std::unexpected(std::move(type_name.error()));
    }
    auto series = fetch_voucher_series(connection, company, *type_name, runtime);
    if (!series) {
        return std::unexpected(std::move(series.error()));
    }
    if (!*series) {
        return std::optional<NextVoucherNumber>{};
    }
    auto window = pick_numbering_series(**series, date);
    if (!window) {
        return std::optional<NextVoucherNumber>{};
    }
    const auto used = fetch_used_voucher_numbers(connection, company, *type_name, *window, runtime);
    if (!used) {
        return std::unexpected(used.error());
    }
    std::string number = next_series_number(*window, *used);
    // The window's texts are moved out only here, after both calls that read the window.
    return NextVoucherNumber{std::move(*type_name), std::move(number), std::move(window->prefix),
                             std::move(window->start), std::move(window->end)};
}

}  // namespace zorvane::payables
