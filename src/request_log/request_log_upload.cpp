/*
 * Sends pending request log entries to the platform, one pass per call. The pass prunes by age,
 * groups pending rows by organization, splits each group into batches and posts them one after
 * another. A row is marked uploaded only after its batch got a 2xx answer, so whatever a failure
 * leaves unmarked is a candidate for the next pass. The uploaded flag in the table is the only
 * progress kept between passes.
 */
#include "src/request_log/request_log_upload.h"

#include <algorithm>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "records/arguments.h"
#include "src/auth/session_tokens.h"
#include "src/platform/http_client.h"
#include "src/util/text.h"

namespace zorvane::request_log {
namespace {

// How many pages of pending rows one pass may look through for rows it can send: rows
// without an organization are paged past, so they never hold the others back.
constexpr std::size_t kMostPages = 100;

// `count` is the total over all organizations, and the limit per pass is checked against it.
struct Assignment {
    std::map<std::string, std::vector<PendingRow>> rows_by_organization;
    std::size_t count = 0;
};

[[nodiscard]] std::expected<Assignment, std::string> assign_pending_rows(
    const UploadContext& context) {
    const auto organizations = context.organizations.snapshot();
    std::set<std::string> distinct;
    for (const auto& [company, organization] : organizations) {
        distinct.insert(organization);
    }
    // Rows without a company go to this organization, and only when there is exactly one. Two
    // companies that both map to "a" give "a"; a third that maps to "b" leaves this empty, and
    // those rows are skipped.
    const std::optional<std::string> sole =
        distinct.size() == 1 ? std::optional<std::string>(*distinct.begin()) : std::nullopt;

    Assignment assignment;
    std::optional<std::pair<std::int64_t, std::string>> after;
    for (std::size_t page_number = 0; page_number < kMostPages; ++page_number) {
        auto page = read_pending_page(context.pool, pending_rows_per_pass, after);
        if (!page) {
            return std::unexpected(std::move(page.error()));
        }
        for (auto& row : *page) {
            const auto company = util::trim_unicode_whitespace(row.company);
            std::optional<std::string> organization;
            if (company.empty()) {
                organization = sole;
            } else if (const auto found = organizations.find(std::string(company));
                       found != organizations.end()) {
                organization = found->second;
            }
            // A skipped row keeps uploaded 0 and does not count towards the limit, so it can still
            // go out later if its company gets an organization before the row is deleted.
            if (!organization || !is_safe_organization_id(*organization)) {
                continue;
            }
            assignment.rows_by_organization[*organization].push_back(std::move(row));
            if (++assignment.count == pending_rows_per_pass) {
                return assignment;
            }
        }
        if (page->size() < pending_rows_per_pass) {
            break;
        }
        after = std::make_pair(page->back().finished_at_ms, page->back().id);
    }
    return assignment;
}

// Sends one batch; answers without error when nothing of it could be included.
[[nodiscard]] std::expected<void, std::string> send_batch(const UploadContext& context,
                                                          const platform::HttpClient& client,
                                                          const auth::PlatformToken& token,
                                                          const std::string& organization,
                                                          const std::vector<std::string>& ids) {
    std::string body = R"({"entries":[)";
    std::vector<std::string> included;
    for (const auto& id : ids) {
        auto text = read_entry_text(context.pool, id);
        if (!text) {
            return std::unexpected(std::move(text.error()));
        }
        // The body is joined from the stored texts as they are, so one invalid text would spoil
        // the whole batch. A row deleted since its page was read is skipped here too.
        if (!*text || !nlohmann::json::accept(**text)) {
            continue;
        }
        // The comma depends on what was included, not on the position in ids: if the first id is
        // skipped, the second must still open the array without one.
        if (!included.empty()) {
            body += ',';
        }
        body += cut_entry_for_upload(**text);
        included.push_back(id);
    }
    if (included.empty()) {
        return {};
    }
    body += "]}";

    platform::HttpRequest request;
    request.method = "POST";
    request.url = token.api_origin + "/api/" + organization + "/sablewick/tally-requests";
    request.headers.emplace_back("Authorization", "Bearer " + token.access_token);
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::move(body);
    auto answer = client.send(request, context.stop);
    if (!answer) {
        return std::unexpected(std::move(answer.error().message));
    }
    // Only the included ids are marked; skipped ones stay pending. If the marking fails after the
    // platform took the batch, its rows remain pending and can be sent again.
    if (answer->status >= 200 && answer->status <= 299) {
        return mark_uploaded(context.pool, included);
    }
    return std::unexpected("HTTP " + std::to_string(answer->status) + ": " +
                           util::take_chars(platform::response_text(*answer), error_body_characters));
}

}  // namespace

std::vector<std::vector<std::string>> batch_pending_entries(const std::vector<PendingRow>& rows) {
    std::vector<std::vector<std::string>> batches;
    std::int64_t total = 0;
    for (const auto& row : rows) {
        // The check comes before the row is added: of rows with 5, 4 and 1 MiB, 5 + 4 passes 8 and
        // opens a second batch, which then takes the 1 as well. The empty() test must stay first,
        // since back() needs a batch.
        if (batches.empty() || batches.back().size() >= batch_entries ||
            total + row.bytes > batch_bytes) {
            batches.emplace_back();
            total = 0;
        }
        batches.back().push_back(row.id);
        total += row.bytes;
    }
    return batches;
}

std::string cut_entry_for_upload(const std::string& text) {
    // In JSON each UTF-16 unit of an answer takes at least one byte, so a text within this limit
    // cannot hold an answer over it and need not be parsed.
    if (static_cast<std::int64_t>(text.size()) <= answer_cut_threshold) {
        return text;
    }
    auto value = records::parse_arguments(text);
    if (!value || !value->is_object()) {
        return text;
    }
    const auto excerpt = value->find("responseExcerpt");
    if (excerpt == value->end() || !excerpt->is_string()) {
        return text;
    }
    const std::string& answer = excerpt->get_ref<const std::string&>();
    if (utf16_length(answer) <= answer_cut_threshold) {
        return text;
    }
    *excerpt = cut_answer_text(answer, "cut by the sablewick for upload", "characters sent");
    // dump() throws on a string that is not valid UTF-8; the stored text then goes out uncut.
    try {
        return value->dump();
    } catch (...) {
        return text;
    }
}

bool is_safe_organization_id(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
}

std::expected<void, std::string> upload_request_log(const UploadContext& context) {
    const std::int64_t now = std::max<std::int64_t>(context.wall_clock_ms(), 0);
    // Comes before the token check, so old rows are deleted even while there is no usable session.
    if (auto pruned = prune_request_log(context.pool, now); !pruned) {
        return std::unexpected(std::move(pruned.error()));
    }
    const auto token = auth::current_access_token(context.session);
    if (!token) {
        return {};
    }
    auto assignment = assign_pending_rows(context);
    if (!assignment) {
        return std::unexpected(std::move(assignment.error()));
    }
    if (assignment->count == 0) {
        return {};
    }
    platform::HttpClientOptions options;
    options.timeout = context.request_timeout;
    options.connect_timeout = context.connect_timeout;
    options.max_body_bytes = upload_answer_bytes;
    auto client = platform::HttpClient::create(options);
    if (!client) {
        return std::unexpected(std::move(client.error()));
    }
    // One token and one client serve all batches of the pass. The first error ends it for the
    // remaining organizations too, while batches already marked stay so.
    for (const auto& [organization, rows] : assignment->rows_by_organization) {
        for (const auto& batch : batch_pending_entries(rows)) {
            if (auto sent = send_batch(context, *client, *token, organization, batch); !sent) {
                return std::unexpected(std::move(sent.error()));
            }
        }
    }
    return {};
}

}  // namespace zorvane::request_log
