// What the platform and the disk hand us: token, registration and userinfo answers, the
// session file and token payloads. Every reader must refuse or read without crashing; a
// session read from text must write back as text that reads to the same session; and no
// token answer's message may quote a token from the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "records/record_text.h"
#include "src/auth/platform_answers.h"
#include "src/auth/stored_session.h"
#include "src/auth/user_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorvane::auth;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    (void)read_register_response(text);
    (void)read_user_info(text);
    (void)decode_jwt_claims(text);

    if (auto session = zorvane::records::read_record_text<StoredSession>(text)) {
        const auto again = zorvane::records::read_record_text<StoredSession>(
            stored_session_text(*session));
        if (!again || *again != *session) {
            std::abort();
        }
    }

    zorvane::platform::HttpResponse response;
    response.status = size > 0 ? 200 + (data[0] % 4) * 100 : 200;
    response.body = std::string(text);
    const auto answer = read_token_answer(response);
    if (!answer) {
        const auto token = read_token_response(text);
        if (token && token->refresh_token && token->refresh_token->size() >= 8 &&
            answer.error().message.find(*token->refresh_token) != std::string::npos &&
            (!token->error_description ||
             token->error_description->find(*token->refresh_token) == std::string::npos) &&
            (!token->error || token->error->find(*token->refresh_token) == std::string::npos)) {
            std::abort();
        }
    }
    return 0;
}
