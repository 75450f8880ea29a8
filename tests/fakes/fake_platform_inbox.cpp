/*
 * Keeps e-mailed items per organization in memory and answers HTTP requests about them. Items
 * enter through append, which checks a whole batch before it stores anything and then re-sorts the
 * organization's list by time and id; the listing depends on that order to page with cursors. The
 * request handlers check the bearer token first, and those that use the item map do so under one
 * mutex. File and delete requests name no organization, so they search the lists of all of them.
 */
#include "tests/fakes/fake_platform_inbox.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include <openssl/evp.h>

#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_platform_oauth.h"
#include "tests/fakes/fake_platform_organizations.h"
#include "tests/fakes/fake_platform_tasks.h"

namespace zorvane::fakes {
namespace {

using Json = nlohmann::ordered_json;

// Both the page size when no limit is given and the largest limit accepted.
constexpr int page_limit = 50;
constexpr std::string_view items_path = "/api/sablewick/inbox/items/";
constexpr std::string_view not_found_text = "Inbox file not found";
// Between the time and the id of a cursor; never part of an ISO time.
constexpr char cursor_mark = '~';

[[nodiscard]] PlatformAnswer inbox_error(int status, std::string_view message) {
    return PlatformAnswer::json(status, Json{{"success", false}, {"error", message}}.dump());
}

[[nodiscard]] PlatformAnswer inbox_data(Json data) {
    return PlatformAnswer::json(200, Json{{"success", true}, {"data", std::move(data)}}.dump());
}

[[nodiscard]] bool signed_in(const PlatformRequest& request, const FakeOAuth& oauth) {
    const auto token = request.bearer_token();
    return token && oauth.accepts_access_token(*token);
}

// Standard Base64 (padding required), or nothing when the text is not.
[[nodiscard]] std::optional<std::string> decode_base64(std::string_view text) {
    // Padded Base64 comes in groups of four characters, so "%%%" is refused here by its length
    // before the decoder runs.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string bytes(text.size() / 4 * 3, '\0');
    const int written =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (written < 0) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts padding as zero bytes, so its result is a multiple of three and the
    // '=' signs at the end tell how many bytes to cut. "JVBERi0=" has 8 characters: 6 bytes
    // written, one '=', 5 bytes kept.
    const auto padding = static_cast<std::size_t>(std::ranges::count(text.substr(text.size() >= 2 ? text.size() - 2 : 0), '='));
    bytes.resize(static_cast<std::size_t>(written) - padding);
    return bytes;
}

// The item id of ".../items/{id}" or ".../items/{id}/file", decoded.
[[nodiscard]] std::string item_id_of(std::string_view path) {
    // The path must start with items_path, as the prefix is cut by length alone. The suffix comes
    // off before decoding, so an id that ends in an encoded "%2Ffile" keeps that part.
    auto rest = path.substr(items_path.size());
    if (rest.ends_with("/file")) {
        rest.remove_suffix(5);
    }
    return decode_path_text(rest);
}

// A position in an organization's order: strictly after it come the items to list.
struct Position {
    std::int64_t ms = 0;
    std::string id;
    // A plain time lists every item after it; a cursor also the later ids of its time.
    bool cursor = false;
};

// "2026-12-10T10:00:00.000Z~b" gives that time, the id "b" and cursor true. Without a mark, find
// returns npos and the whole text is read as the time. The first mark splits, so an id may itself
// hold '~'.
[[nodiscard]] std::optional<Position> position_of(const std::string& since) {
    const auto mark = since.find(cursor_mark);
    const auto time = fake_time_ms(std::string_view(since).substr(0, mark));
    if (!time) {
        return std::nullopt;
    }
    if (mark == std::string::npos) {
        return Position{*time, {}, false};
    }
    return Position{*time, since.substr(mark + 1), true};
}

// A missing field and one of another type both read as empty text, which makes sender, subject,
// filename and mime optional in append.
[[nodiscard]] std::string text_field(const Json& item, const char* key) {
    const auto found = item.find(key);
    return found != item.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::expected<void, std::string> FakeInbox::append(const std::string& org, const Json& items) {
    if (!items.is_array()) {
        return std::unexpected("items must be a list");
    }
    std::lock_guard guard(lock_);
    // New items and the advanced counter stay in locals until the whole batch has passed, so an
    // early return leaves the inbox unchanged.
    std::vector<Item> added;
    auto count = added_;
    for (const auto& given : items) {
        if (!given.is_object()) {
            return std::unexpected("each item must be an object");
        }
        const auto received = text_field(given, "receivedAt");
        const auto received_ms = fake_time_ms(received);
        if (!received_ms) {
            return std::unexpected("receivedAt must be an ISO time: " + received);
        }
        Item item;
        item.received_ms = *received_ms;
        std::uint64_t size = 0;
        // When an item has both base64 and sizeBytes, base64 wins and the size is taken from the
        // decoded bytes.
        if (given.contains("base64")) {
            auto bytes = given.at("base64").is_string() ? decode_base64(given.at("base64").get<std::string>())
                                                        : std::nullopt;
            if (!bytes) {
                return std::unexpected("base64 must be Base64 text");
            }
            item.bytes = std::move(*bytes);
            size = item.bytes.size();
        } else if (given.contains("sizeBytes") && given.at("sizeBytes").is_number_unsigned()) {
            // With only a size, bytes stays empty and just the number is kept; handle_file passes
            // it on as filler_bytes.
            item.filler = given.at("sizeBytes").get<std::uint64_t>();
            size = item.filler;
        } else {
            return std::unexpected("each item needs base64 or sizeBytes");
        }
        // Items that bring their own id advance the counter too: in a fresh inbox, a batch of
        // {"id":"a"} and an item without an id names the second "inbox-item-2".
        ++count;
        const auto id = given.contains("id") && given.at("id").is_string()
                            ? given.at("id").get<std::string>()
                            : "inbox-item-" + std::to_string(count);
        item.fields = Json{{"id", id},
                           {"runId", given.contains("runId") ? given.at("runId") : Json("run-" + id)},
                           {"receivedAt", received},
                           {"sender", text_field(given, "sender")},
                           {"subject", text_field(given, "subject")},
                           {"filename", text_field(given, "filename")},
                           {"mime", text_field(given, "mime")},
                           {"sizeBytes", size},
                           {"serverDocType", given.contains("serverDocType") ? given.at("serverDocType")
                                                                             : Json(nullptr)}};
        added.push_back(std::move(item));
    }
    added_ = count;
    // Creates the list on first use without asking whether the organization exists; the request
    // handlers check that when they are called.
    auto& list = items_[org];
    for (auto& item : added) {
        list.push_back(std::move(item));
    }
    // The whole list is sorted again because a new batch may be older than what is stored. Ids
    // compare as text, so at equal times "inbox-item-10" comes before "inbox-item-2".
    std::ranges::stable_sort(list, [](const Item& a, const Item& b) {
        return std::tuple(a.received_ms, a.fields.at("id").get<std::string>()) <
               std::tuple(b.received_ms, b.fields.at("id").get<std::string>());
    });
    return {};
}

bool FakeInbox::set_delete_answer(const std::string& name) {
    if (name != "normal" && name != "old_server") {
        return false;
    }
    std::lock_guard guard(lock_);
    old_server_ = name == "old_server";
    return true;
}

Json FakeInbox::dump(const std::string& org) const {
    std::lock_guard guard(lock_);
    Json list = Json::array();
    if (const auto found = items_.find(org); found != items_.end()) {
        for (const auto& item : found->second) {
            list.push_back(item.fields);
        }
    }
    return Json{{"items", std::move(list)}};
}

PlatformAnswer FakeInbox::handle_orgs(const PlatformRequest& request) const {
    if (!signed_in(request, oauth_)) {
        return inbox_error(401, "Unauthorized");
    }
    Json orgs = Json::array();
    // Entries without a text id are left out of the answer.
    for (const auto& organization : organizations_.organizations()) {
        if (organization.contains("id") && organization.at("id").is_string()) {
            const auto id = organization.at("id").get<std::string>();
            orgs.push_back(Json{{"id", id}, {"address", "inbox+" + id + "@example.invalid"}});
        }
    }
    return inbox_data(Json{{"orgs", std::move(orgs)}});
}

PlatformAnswer FakeInbox::handle_items(const PlatformRequest& request) const {
    if (!signed_in(request, oauth_)) {
        return inbox_error(401, "Unauthorized");
    }
    const auto org = request.query_value("orgId");
    if (!org || org->empty()) {
        return inbox_error(400, "orgId is required");
    }
    if (!organizations_.has_organization(*org)) {
        return inbox_error(403, "Forbidden");
    }
    int limit = page_limit;
    if (const auto given = request.query_value("limit")) {
        // The whole text must be a number: for "5x" the parse stops before the end and the request
        // is refused, while "51" parses but fails the upper bound.
        const auto [end, failure] = std::from_chars(given->data(), given->data() + given->size(), limit);
        if (failure != std::errc() || end != given->data() + given->size() || limit < 1 || limit > page_limit) {
            return inbox_error(400, "limit must be 1 to 50");
        }
    }
    const auto since = request.query_value("since");
    std::optional<Position> after;
    if (since && !since->empty()) {
        after = position_of(*since);
        if (!after) {
            return inbox_error(400, "since must be an ISO time or a cursor");
        }
    }
    std::lock_guard guard(lock_);
    Json items = Json::array();
    // Starts as the given since, or null without one, so an empty page hands the caller its own
    // position back.
    Json next = since && !since->empty() ? Json(*since) : Json(nullptr);
    if (const auto found = items_.find(*org); found != items_.end()) {
        for (const auto& item : found->second) {
            const auto id = item.fields.at("id").get<std::string>();
            // With a, b and c at 10:00 and d a day later, a cursor at b lists c and d, while the
            // plain time 10:00 lists only d.
            const bool later = !after || item.received_ms > after->ms ||
                               (after->cursor && item.received_ms == after->ms && id > after->id);
            if (!later) {
                continue;
            }
            items.push_back(item.fields);
            // Overwritten for each listed item, so it ends as the cursor of the last one. The time
            // is rebuilt from the milliseconds, which gives one spelling whatever offset
            // receivedAt used.
            next = fake_iso_time(item.received_ms) + cursor_mark + id;
            // The limit is at least 1, so testing after the insert cannot overshoot.
            if (static_cast<int>(items.size()) == limit) {
                break;
            }
        }
    }
    return inbox_data(Json{{"items", std::move(items)}, {"nextSince", std::move(next)}});
}

PlatformAnswer FakeInbox::handle_file(const PlatformRequest& request) const {
    if (!signed_in(request, oauth_)) {
        return inbox_error(401, "Unauthorized");
    }
    const auto id = item_id_of(request.path);
    std::lock_guard guard(lock_);
    for (const auto& [org, list] : items_) {
        for (const auto& item : list) {
            // Items stay in the map when their organization leaves the list, but then count as not
            // found. If an id occurs in several organizations, the first in map order answers.
            if (item.fields.at("id") == id && organizations_.has_organization(org)) {
                PlatformAnswer answer;
                answer.content_type = item.fields.at("mime").get<std::string>();
                answer.body = item.bytes;
                answer.filler_bytes = item.filler;
                return answer;
            }
        }
    }
    return PlatformAnswer::text(404, std::string(not_found_text));
}

PlatformAnswer FakeInbox::handle_delete(const PlatformRequest& request) {
    if (!signed_in(request, oauth_)) {
        return inbox_error(401, "Unauthorized");
    }
    const auto id = item_id_of(request.path);
    std::lock_guard guard(lock_);
    // Comes before the search, so in this mode the item is neither looked up nor erased.
    if (old_server_) {
        return inbox_error(404, "Not found");
    }
    for (auto& [org, list] : items_) {
        const auto found = std::ranges::find_if(list, [&](const Item& item) { return item.fields.at("id") == id; });
        if (found != list.end() && organizations_.has_organization(org)) {
            // The erase invalidates iterators into the list, so the method returns without going
            // on with the loop.
            list.erase(found);
            return PlatformAnswer::json(200, Json{{"success", true}}.dump());
        }
    }
    return inbox_error(404, not_found_text);
}

}  // namespace zorvane::fakes
