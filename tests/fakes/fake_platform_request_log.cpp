/*
 * Takes uploads of log entries, checks them, and keeps the accepted ones in arrival order for
 * tests to read back. An upload is stored whole or not at all: a local record is filled while the
 * body is checked and joins the shared vector only after the last entry has passed. The two
 * readers return copies made under the lock, so a test can inspect them while further uploads
 * arrive.
 */
#include "tests/fakes/fake_platform_request_log.h"

#include <nlohmann/json.hpp>

#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_platform_oauth.h"

namespace zorvane::fakes {

std::vector<RequestLogUpload> FakeRequestLogStore::uploads() const {
    std::lock_guard guard(lock_);
    return uploads_;
}

std::vector<std::string> FakeRequestLogStore::entries(const std::string& organization) const {
    std::lock_guard guard(lock_);
    std::vector<std::string> all;
    // Joins the uploads in arrival order and keeps the order inside each. An organization without
    // uploads gives an empty list.
    for (const auto& upload : uploads_) {
        if (upload.organization == organization) {
            all.insert(all.end(), upload.entries.begin(), upload.entries.end());
        }
    }
    return all;
}

PlatformAnswer FakeRequestLogStore::handle_upload(const PlatformRequest& request,
                                                  const FakeOAuth& oauth) {
    const auto token = request.bearer_token();
    if (!token || !oauth.accepts_access_token(*token)) {
        return PlatformAnswer::json(401, R"({"error":"invalid_token"})");
    }
    // "/api/{organization}/sablewick/tally-requests"
    const std::string prefix = "/api/";
    // The search starts behind the prefix. For "/api/org-acme/sablewick/tally-requests" it finds
    // the slash at 13, and 8 characters from index 5 give "org-acme".
    const auto end = request.path.find('/', prefix.size());
    RequestLogUpload upload;
    upload.organization = request.path.substr(prefix.size(), end - prefix.size());
    upload.body_bytes = request.body.size();
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    // The object and key tests must precede body["entries"], because indexing a const object with
    // a missing key is undefined. The size test refuses extra keys beside "entries".
    if (body.is_discarded() || !body.is_object() || body.size() != 1 || !body.contains("entries") ||
        !body["entries"].is_array() || request.header("content-type") != "application/json") {
        return PlatformAnswer::json(400, R"({"error":"invalid_request"})");
    }
    for (const auto& entry : body["entries"]) {
        if (!entry.is_object()) {
            return PlatformAnswer::json(400, R"({"error":"invalid_entry"})");
        }
        // The entry is stored as re-serialized JSON, not as the client's bytes: whitespace is gone
        // and keys are sorted, so {"b":1, "a":2} is kept as {"a":2,"b":1}.
        upload.entries.push_back(entry.dump());
    }
    // Counted before the move below, which leaves the local record's entries unspecified.
    const auto count = upload.entries.size();
    {
        std::lock_guard guard(lock_);
        uploads_.push_back(std::move(upload));
    }
    return PlatformAnswer::json(200, R"({"accepted":)" + std::to_string(count) + "}");
}

}  // namespace zorvane::fakes
