// The pages the browser sees when it comes back from the platform's sign-in page, and the
// reading of the callback's query. Pure functions; any thread.
#pragma once

#include "src/util/html_text.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvane::auth {

// The callback query as decoded application/x-www-form-urlencoded pairs, in order ("+" is
// a space, percent escapes are decoded, ill-formed UTF-8 becomes U+FFFD). No query: none.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> collect_sign_in_pairs(
    std::optional<std::string_view> query);

// The first value of the pair with exactly that name.
[[nodiscard]] std::optional<std::string> first_pair_value(
    const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view name);

using util::escape_html;

// The one-line result page; `title` and `message` are placed as given (escape text from
// the request first), `link_paragraph` may be empty.
[[nodiscard]] std::string signin_page_html(std::string_view title, std::string_view message,
                                           std::string_view link_paragraph);

// The "Open the dashboard" paragraph for the platform's web application, or empty when the
// origin is absent, blank, not http(s), or holds a space, a quote, "<" or ">".
[[nodiscard]] std::string dashboard_link_html(std::optional<std::string_view> app_origin);

// The whole HTTP answer: status line, the three headers (content-type, content-length in
// bytes, connection: close) and the page.
[[nodiscard]] std::string signin_http_answer(std::string_view status, std::string_view page);

}  // namespace zorvane::auth
