// Search texts and file names come from users and e-mail senders. Whatever they hold,
// the full-text expression must be a list of quoted prefix terms (so nothing typed acts
// as query syntax), and the media type and snippet helpers must not fail.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/documents/document_rows.h"
#include "src/documents/media_type.h"

namespace {

// Each term is a double quote, text in which every quote is doubled, a quote and '*';
// terms are joined by one blank.
bool is_quoted_term_list(std::string_view expression) {
    std::size_t at = 0;
    while (at < expression.size()) {
        if (expression[at] != '"') {
            return false;
        }
        ++at;
        while (true) {
            if (at >= expression.size()) {
                return false;
            }
            if (expression[at] == '"') {
                if (at + 1 < expression.size() && expression[at + 1] == '"') {
                    at += 2;
                    continue;
                }
                break;
            }
            ++at;
        }
        if (at + 1 >= expression.size() || expression[at + 1] != '*') {
            return false;
        }
        at += 2;
        if (at < expression.size()) {
            if (expression[at] != ' ' || at + 1 >= expression.size()) {
                return false;
            }
            ++at;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\n');
    const auto first = input.substr(0, split);
    const auto second =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    if (!is_quoted_term_list(zorvane::documents::join_search_terms(input))) {
        std::abort();
    }
    const auto snippet = zorvane::documents::fallback_search_snippet(first, second);
    if (snippet.size() < 6) {
        std::abort();
    }
    const auto media_type = zorvane::documents::sniff_media_type(first, second);
    if (media_type.empty()) {
        std::abort();
    }
    return 0;
}
