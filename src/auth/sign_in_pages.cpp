/*
 * Turns the sign-in callback's query into decoded name and value pairs, and builds the HTML page
 * and HTTP response sent back. The query is split on "&" and "=" before anything is decoded, so an
 * escaped separator stays part of its name or value. The answer is built from the inside out: a
 * link paragraph goes into the page, and the finished page into the response.
 */
#include "src/auth/sign_in_pages.h"

#include <algorithm>

#include "src/util/text.h"

namespace zorvane::auth {
namespace {

// Gives 0 to 15 for a hex digit of either case and -1 for any other character, so callers test for
// >= 0: 'b' gives 'b' - 'a' + 10 = 11.
[[nodiscard]] int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Collects raw bytes first and mends UTF-8 only at the end, because one character may span several
// escapes: "%C3%A9" is two bytes that are well-formed only together.
[[nodiscard]] std::string decode_form_component(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%' && at + 2 < text.size() && hex_digit(text[at + 1]) >= 0 &&
                   hex_digit(text[at + 2]) >= 0) {
            // "%2F" gives 2 * 16 + 15 = 47, a slash. An escape that is cut short or has a non-hex
            // digit, such as "%4" or "%zz", is kept as it stands.
            bytes.push_back(static_cast<char>(hex_digit(text[at + 1]) * 16 + hex_digit(text[at + 2])));
            at += 2;
        } else {
            bytes.push_back(c);
        }
    }
    return util::replace_invalid_utf8(bytes);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> collect_sign_in_pairs(
    std::optional<std::string_view> query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!query) {
        return pairs;
    }
    std::string_view rest = *query;
    while (!rest.empty()) {
        const auto end = rest.find('&');
        const auto piece = rest.substr(0, end);
        if (!piece.empty()) {
            const auto equals = piece.find('=');
            // Only the first "=" separates: "a=b=c" gives "a" and "b=c", while a bare "a" gets an
            // empty value.
            pairs.emplace_back(decode_form_component(piece.substr(0, equals)),
                               equals == std::string_view::npos
                                   ? std::string()
                                   : decode_form_component(piece.substr(equals + 1)));
        }
        if (end == std::string_view::npos) {
            // Must come before the step below: npos + 1 wraps to 0, which would remove nothing and
            // repeat the last piece forever.
            break;
        }
        rest.remove_prefix(end + 1);
    }
    return pairs;
}

std::optional<std::string> first_pair_value(
    const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view name) {
    for (const auto& [key, value] : pairs) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

std::string signin_page_html(std::string_view title, std::string_view message,
                             std::string_view link_paragraph) {
    std::string page = "<!doctype html><html><head><meta charset=\"utf-8\"><title>";
    page.append(title);
    page.append(
        "</title></head><body style=\"font-family:ui-sans-serif,system-ui,sans-serif;"
        "background:#faf9f6;color:#2b2926;display:flex;min-height:100vh;align-items:center;"
        "justify-content:center;margin:0\"><div style=\"text-align:center;max-width:28rem;"
        "padding:2rem\"><p style=\"letter-spacing:.22em;font-size:11px;font-weight:600;"
        "text-transform:uppercase;color:#3d6b4f\">Zorvane</p><h1 style=\"font-size:1.75rem;"
        "margin:0.75rem 0\">");
    page.append(title);
    page.append("</h1><p style=\"color:#6b6560;line-height:1.5\">");
    page.append(message);
    page.append("</p>");
    page.append(link_paragraph);
    page.append("</div></body></html>");
    return page;
}

std::string dashboard_link_html(std::optional<std::string_view> app_origin) {
    if (!app_origin) {
        return {};
    }
    std::string_view origin = util::trim_unicode_whitespace(*app_origin);
    while (!origin.empty() && origin.back() == '/') {
        origin.remove_suffix(1);
    }
    // The origin is put into a quoted href without escaping, so a character that could end the
    // attribute rejects the whole origin. The cast to unsigned keeps bytes from 0x80 up, negative
    // where char is signed, from counting as control characters.
    if (origin.empty() || !(origin.starts_with("http://") || origin.starts_with("https://")) ||
        origin.find_first_of(" \"'<>") != std::string_view::npos ||
        std::any_of(origin.begin(), origin.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
        return {};
    }
    std::string link = "<p style=\"margin-top:1.5rem\"><a href=\"";
    link.append(origin);
    link.append(
        "/dashboard\" style=\"display:inline-block;background:#2f5d44;color:#fff;"
        "text-decoration:none;font-weight:600;font-size:14px;padding:.65rem 1.25rem;"
        "border-radius:.6rem\">Open the dashboard</a></p>");
    return link;
}

std::string signin_http_answer(std::string_view status, std::string_view page) {
    std::string answer = "HTTP/1.1 ";
    answer.append(status);
    answer.append("\r\ncontent-type: text/html; charset=utf-8\r\ncontent-length: ");
    // Counts bytes, not characters: "é" in UTF-8 adds two.
    answer.append(std::to_string(page.size()));
    answer.append("\r\nconnection: close\r\n\r\n");
    answer.append(page);
    return answer;
}

}  // namespace zorvane::auth
