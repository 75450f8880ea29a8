// One call of a command as its body sees it: the command's name and its arguments. Bodies
// read their arguments in their own order with read_arguments; the first argument that
// is refused ends the call with the argument message, and the later ones are not read.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "records/arguments.h"

namespace zorvane::command_kit {

struct CommandCall {
    std::string command;
    records::ArgumentPayload payload;
};

// Reads the arguments `keys` as the types T..., in order:
//   auto arguments = read_arguments<std::string, std::optional<std::string>>(call, "host",
//   "company");
template <typename... T, std::convertible_to<std::string_view>... Keys>
requires(sizeof...(T) == sizeof...(Keys))
    [[nodiscard]] std::expected<std::tuple<T...>, std::string> read_arguments(
        const CommandCall& call, Keys... keys) {
    const std::array<std::string_view, sizeof...(T)> names{std::string_view(keys)...};
    std::tuple<std::optional<T>...> values;
    std::optional<std::string> failure;
    [&]<std::size_t... Index>(std::index_sequence<Index...>) {
        (
            [&] {
                if (failure) {
                    return;
                }
                using Value = std::tuple_element_t<Index, std::tuple<T...>>;
                auto value =
                    records::take_argument<Value>(call.payload, call.command, names[Index]);
                if (value) {
                    std::get<Index>(values) = std::move(*value);
                } else {
                    failure = std::move(value.error());
                }
            }(),
            ...);
    }
    (std::index_sequence_for<T...>{});
    if (failure) {
        return std::unexpected(std::move(*failure));
    }
    return std::apply([](auto&... value) { return std::tuple<T...>{std::move(*value)...}; },
                      values);
}

}  // namespace zorvane::command_kit
