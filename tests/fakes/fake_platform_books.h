// The books side of the platform double: an organization's ledger list (its ledgers and
// groups as the program's ledger sync sends them) under "/api/{org}/sablewick/books", in the
// platform's {data, error} envelope.
//
// Every call needs a bearer token the double issued (else 401) and an organization the
// double's organization list holds (else 404). A PUT replaces the list and stamps it with
// the time and the signed-in user's name; a confirm says whether the list held was read at
// the counter given; "/ledgers/one" adds or replaces one ledger by its GUID.
//
// The copy of the books: vouchers held by GUID with their AlterID and date, upserted in
// batches of at most 200; finishing a month drops the held vouchers of its dates that the
// finish does not list and records the month; vouchers on the skip list are kept out of the
// copy and named in the sync state's `skippedVouchers`.
//
// Tests seed and read the state through `set_ledgers`, `forget_ledgers`, `set_skip` and
// `dump` (the control path "/__control/books"). One lock guards the model; every member may be called
// from any thread.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zorvane::fakes {

struct PlatformRequest;
struct PlatformAnswer;
class FakeOAuth;
class FakeOrganizations;

class FakeBooks {
  public:
    FakeBooks(const FakeOAuth& oauth, const FakeOrganizations& organizations)
        : oauth_(oauth), organizations_(organizations) {}

    // Holds `seed` as the organization's list: {ledgers, groups?, masterAlterId?, booksFrom?,
    // syncedAt?, syncedByName?}, missing keys filled in (no groups, counter 0, now). Null
    // drops the list.
    void set_ledgers(const std::string& org, const nlohmann::ordered_json& seed);
    // While on, a PUT is answered as usual but the list is not kept (its status reads null).
    void forget_ledgers(const std::string& org, bool forget);
    // Drops the organization's copy: held vouchers, finished months, the sync time and the
    // skipped vouchers.
    void forget_copy(const std::string& org);
    // Vouchers with these GUIDs ({guid, label, reason} each) are kept out of the copy.
    void set_skip(const std::string& org, const nlohmann::ordered_json& skip);
    // {ledgerList: the list or null, forgetLedgers, vouchers: the held vouchers by date, then
    // GUID, months: the finished months, lastSyncedAt, skippedVouchers} of one organization.
    [[nodiscard]] nlohmann::ordered_json dump(const std::string& org) const;

    [[nodiscard]] PlatformAnswer handle_ledgers_status(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_ledgers(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_ledgers_confirm(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_ledgers_put(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_ledger_one(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_vouchers_state(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_vouchers(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_months_finish(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_sync(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_months(const PlatformRequest& request);

  private:
    struct Organization {
        std::optional<nlohmann::ordered_json> list;
        bool forget = false;
        // The copy: vouchers by GUID, finished months by "YYYY-MM".
        std::map<std::string, nlohmann::ordered_json, std::less<>> vouchers;
        std::map<std::string, nlohmann::ordered_json, std::less<>> months;
        std::optional<std::string> last_synced_at;
        std::map<std::string, nlohmann::ordered_json, std::less<>> skip;
        // {guid, label, reason} of every skipped voucher sent, in the order first sent.
        nlohmann::ordered_json skipped = nlohmann::ordered_json::array();
    };

    template <typename Body>
    [[nodiscard]] PlatformAnswer with_call(const PlatformRequest& request, bool wants_body,
                                           Body body);

    const FakeOAuth& oauth_;
    const FakeOrganizations& organizations_;
    mutable std::mutex lock_;
    std::map<std::string, Organization, std::less<>> organizations_state_;
};

}  // namespace zorvane::fakes
