// The e-mail inbox side of the platform double: the files e-mailed to an organization's
// intake address, under "/api/sablewick/inbox", in the inbox service's own envelope
// {success, data, error}.
//
// Every call needs a bearer token the double issued (else 401 {success: false, error:
// "Unauthorized"}); an `orgId` the double's organization list does not hold answers 403.
// - orgs: {orgs: [{id, address "inbox+{id}@example.invalid"}]}, one per organization.
// - items (?orgId=&limit=&since=): the organization's items in (receivedAt, id) order
//   strictly after `since` (an ISO time, or a cursor this double gave), at most `limit`
//   (1 to 50, default 50); `nextSince` is the last item's cursor, or the given `since` when
//   none came.
// - file: the item's bytes with its mime type (items given only a size answer that many
//   "x" bytes); an unknown item → 404 text "Inbox file not found".
// - delete: {success: true}; an unknown item → 404 {success: false, error: "Inbox file not
//   found"}; with the "old_server" answer every delete is 404 {success: false, error: "Not
//   found"}, as a platform that does not know the call.
//
// Tests add items and read what is left through the control path "/__control/inbox". One
// lock guards the model; every member may be called from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvane::fakes {

struct PlatformRequest;
struct PlatformAnswer;
class FakeOAuth;
class FakeOrganizations;

class FakeInbox {
  public:
    FakeInbox(const FakeOAuth& oauth, const FakeOrganizations& organizations)
        : oauth_(oauth), organizations_(organizations) {}

    // Appends items to an organization: each {id?, receivedAt, sender, subject, filename,
    // mime, base64 or sizeBytes, serverDocType?, runId?}. Nothing is added when one is
    // unusable; the error names it.
    [[nodiscard]] std::expected<void, std::string> append(const std::string& org,
                                                          const nlohmann::ordered_json& items);
    // "normal" or "old_server"; false for any other name.
    [[nodiscard]] bool set_delete_answer(const std::string& name);
    // The organization's items still held, in order (without their bytes).
    [[nodiscard]] nlohmann::ordered_json dump(const std::string& org) const;

    [[nodiscard]] PlatformAnswer handle_orgs(const PlatformRequest& request) const;
    [[nodiscard]] PlatformAnswer handle_items(const PlatformRequest& request) const;
    [[nodiscard]] PlatformAnswer handle_file(const PlatformRequest& request) const;
    [[nodiscard]] PlatformAnswer handle_delete(const PlatformRequest& request);

  private:
    struct Item {
        nlohmann::ordered_json fields;
        std::int64_t received_ms = 0;
        std::string bytes;
        std::uint64_t filler = 0;
    };

    const FakeOAuth& oauth_;
    const FakeOrganizations& organizations_;
    mutable std::mutex lock_;
    // Each organization's items, kept in (receivedAt, id) order.
    std::map<std::string, std::vector<Item>, std::less<>> items_;
    std::uint64_t added_ = 0;
    bool old_server_ = false;
};

}  // namespace zorvane::fakes
