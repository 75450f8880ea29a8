// The request-log upload of the platform double: POST /api/{organization}/sablewick/
// tally-requests with a bearer token the double issued and a JSON body {"entries":[...]}.
// Accepted uploads are recorded per organization (entry count, body bytes, each entry's
// text); a wrong token gets 401, a body that is not that shape 400. Error answers (401
// with a long body, 500, a slow answer) are scripts on the endpoint "tally-requests".
// Every member may be called from any thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace zorvane::fakes {

struct PlatformRequest;
struct PlatformAnswer;
class FakeOAuth;

struct RequestLogUpload {
    std::string organization;
    std::size_t body_bytes = 0;
    std::vector<std::string> entries;
};

class FakeRequestLogStore {
  public:
    [[nodiscard]] std::vector<RequestLogUpload> uploads() const;
    // Every entry accepted for the organization, in arrival order.
    [[nodiscard]] std::vector<std::string> entries(const std::string& organization) const;

    [[nodiscard]] PlatformAnswer handle_upload(const PlatformRequest& request,
                                               const FakeOAuth& oauth);

  private:
    mutable std::mutex lock_;
    std::vector<RequestLogUpload> uploads_;
};

}  // namespace zorvane::fakes
