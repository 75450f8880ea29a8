/*
 * Picks short descriptive texts out of raw request and answer XML by plain substring search,
 * without parsing it. xml_tag_text does the tag look-ups for both tally_answer_error and
 * request_kind_of, and its empty answer stands for a missing, unclosed or blank tag alike. The
 * error of a failed call takes a separate path, through its own description.
 */
#include "src/tally/answer_texts.h"

#include <algorithm>
#include <vector>

#include "src/util/text.h"

namespace zorvane::tally {

std::optional<std::string> xml_tag_text(std::string_view text, std::string_view tag) {
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    const auto start = text.find(open);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    const auto content_start = start + open.size();
    // The search for the closing tag begins after the opening one, so a stray earlier close is
    // passed over: "</ID><ID>x</ID>" gives "x".
    const auto end = text.find(close, content_start);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const auto content =
        util::trim_unicode_whitespace(text.substr(content_start, end - content_start));
    if (content.empty()) {
        return std::nullopt;
    }
    return std::string(content);
}

std::optional<std::string> tally_answer_error(std::string_view answer) {
    // LINEERROR is read first because its text says more than the fixed STATUS sentence when an
    // answer carries both.
    if (auto line_error = xml_tag_text(answer, "LINEERROR")) {
        return std::string(util::cut_at_char_boundary(*line_error, answer_error_limit_bytes));
    }
    // A missing STATUS is an empty optional, which never equals "0", so it is not reported as an
    // error.
    if (xml_tag_text(answer, "STATUS") == "0") {
        return std::string("Tally answered with STATUS 0.");
    }
    return std::nullopt;
}

std::optional<std::string> request_kind_of(std::string_view request) {
    std::string kind;
    for (const auto tag : {"TALLYREQUEST", "TYPE", "ID", "REPORTNAME"}) {
        const auto value = xml_tag_text(request, tag);
        // A piece over the limit is left out whole, not shortened, and the pieces after it are
        // still read.
        if (!value || value->size() > request_kind_piece_limit_bytes) {
            continue;
        }
        if (!kind.empty()) {
            kind.push_back(' ');
        }
        kind += *value;
    }
    // What an import does is in its objects' ACTION attributes: "Import Data Vouchers Alter".
    if (util::ascii_iequals(xml_tag_text(request, "TALLYREQUEST").value_or(""), "Import Data")) {
        std::vector<std::string_view> actions;
        // The leading space makes this a whole attribute name: REACTION="x" does not match.
        constexpr std::string_view marker = " ACTION=\"";
        for (std::size_t at = request.find(marker); at != std::string_view::npos;
             at = request.find(marker, at + marker.size())) {
            const std::size_t start = at + marker.size();
            const std::size_t end = request.find('"', start);
            if (end == std::string_view::npos) {
                // A value without its closing quote ends the scan; the actions found before it are
                // kept.
                break;
            }
            // The views point into the request, which outlives them here. Two vouchers with
            // ACTION="Alter" add "Alter" once.
            const std::string_view action = request.substr(start, end - start);
            if (!action.empty() && action.size() <= request_kind_piece_limit_bytes &&
                std::find(actions.begin(), actions.end(), action) == actions.end()) {
                actions.push_back(action);
                kind.append(kind.empty() ? "" : " ").append(action);
            }
        }
    }
    if (kind.empty()) {
        return std::nullopt;
    }
    return kind;
}

std::string error_text_for_log(const tally_client::TallySdkError& error) {
    return std::string(util::cut_at_char_boundary(tally_client::describe_tally_error(error),
                                                  failed_call_error_limit_bytes));
}

}  // namespace zorvane::tally
