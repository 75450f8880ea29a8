/*
 * These tests pin how a signed-in session is built from a token answer, stored as JSON, read back,
 * deleted and shown to the page. The file cases go through a fresh temporary folder, where saving,
 * loading and deleting share one access value and thus one file path. A load has three outcomes:
 * an error text, success without a session when there is no file, or success with one. JSON texts,
 * error messages and permission bits are compared exactly, so a change in key order, spacing or
 * wording fails here.
 */
#include "src/auth/stored_session.h"

#include <limits>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::auth {
namespace {

// The values reach the awkward parts of the format: the quotes in the access token must be
// escaped, the absent refresh token must be written as null, and the empty scope must still appear
// as a key.
StoredSession sample_session() {
    StoredSession session;
    session.access_token = "at-\"1\"";
    session.refresh_token = std::nullopt;
    session.expires_at_ms = 1800000060000;
    session.email = "ada@example.com";
    session.name = "Ada Lovelace";
    session.user_id = "user-7f3a";
    session.client_id = "client-1";
    session.api_origin = "https://platform.example";
    session.scope = "";
    return session;
}

// The data folder lies two levels below the temporary one and does not exist at first, so a first
// save has to create both levels.
struct Files {
    testing::TempFolder folder;
    AuthState auth;
    SessionAccess access() { return SessionAccess{auth, folder.path() / "new" / "data"}; }
    std::filesystem::path file() { return folder.path() / "new" / "data" / "oauth-session.json"; }
};

TEST(StoredSession, IsWrittenIndentedOwnerOnlyAndReadBack) {
    Files files;
    ASSERT_TRUE(save_stored_session(files.access(), sample_session()).has_value());
    EXPECT_EQ(testing::read_file(files.file()),
              "{\n"
              "  \"accessToken\": \"at-\\\"1\\\"\",\n"
              "  \"refreshToken\": null,\n"
              "  \"expiresAtMs\": 1800000060000,\n"
              "  \"email\": \"ada@example.com\",\n"
              "  \"name\": \"Ada Lovelace\",\n"
              "  \"userId\": \"user-7f3a\",\n"
              "  \"clientId\": \"client-1\",\n"
              "  \"apiOrigin\": \"https://platform.example\",\n"
              "  \"scope\": \"\"\n"
              "}");
    struct stat file_status {};
    ASSERT_EQ(::stat(files.file().c_str(), &file_status), 0);
    // The mask drops the file type bits of st_mode and keeps the nine permission bits.
    EXPECT_EQ(file_status.st_mode & 0777, 0600u);
    struct stat folder_status {};
    ASSERT_EQ(::stat(files.file().parent_path().c_str(), &folder_status), 0);
    EXPECT_EQ(folder_status.st_mode & 0777, 0700u);

    const auto loaded = load_stored_session(files.access());
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    // The loaded value is an optional inside the result, so this comparison also fails when the
    // file is taken as missing.
    EXPECT_EQ(*loaded, sample_session());

    // Saving again replaces the whole file and leaves no temporary file behind.
    auto changed = sample_session();
    changed.refresh_token = "rt-1";
    ASSERT_TRUE(save_stored_session(files.access(), changed).has_value());
    EXPECT_EQ(load_stored_session(files.access()).value(), changed);
    // The iterator counts directory entries, so a leftover temporary file would make the distance
    // 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files.file().parent_path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(StoredSession, ReadingFollowsTheFileRules) {
    // This text holds every key but refreshToken and is 120 characters long. The columns in the
    // messages follow from that: with the opening brace before it and a closing brace at 122, the
    // stray "garbage" starts at column 124.
    const std::string all_keys =
        R"("accessToken":"a","expiresAtMs":5,"email":"e","name":"n","userId":"u","clientId":"c","apiOrigin":"https://o","scope":"s")";
    struct Case {
        std::string text;
        std::optional<std::string> refresh_token;  // when read
        std::string message;                       // when refused
    };
    // An empty message marks a text that must be read. An absent or null refreshToken gives no
    // token, an unknown key is ignored, and a missing key, repeated key, wrong type or broken
    // UTF-8 is refused with its own message.
    const Case cases[] = {
        {"{" + all_keys + "}", std::nullopt, ""},
        {"{" + all_keys + R"(,"refreshToken":null})", std::nullopt, ""},
        {R"({"refreshToken":"r",)" + all_keys + R"(,"later":{"x":[1]}})", "r", ""},
        {R"({"accessToken":"a","expiresAtMs":5,"email":"e","name":"n","userId":"u","clientId":"c","apiOrigin":"o"})",
         std::nullopt, "missing field `scope` at line 1 column 102"},
        {"{" + all_keys + R"(,"email":"x"})", std::nullopt,
         "duplicate field `email` at line 1 column 129"},
        {"{" + all_keys + "} garbage", std::nullopt, "trailing characters at line 1 column 124"},
        {"[]", std::nullopt,
         "invalid type: sequence, expected struct StoredSession at line 1 column 2"},
        {R"({"expiresAtMs":"5"})", std::nullopt,
         "invalid type: string \"5\", expected i64 at line 1 column 18"},
        {std::string("{\"accessToken\":\"\xc3\"}"), std::nullopt,
         "stream did not contain valid UTF-8"},
    };
    for (const auto& test : cases) {
        Files files;
        // No save runs in this test, so the folders have to be made before the text is written.
        std::filesystem::create_directories(files.file().parent_path());
        testing::write_file(files.file(), test.text);
        const auto loaded = load_stored_session(files.access());
        if (test.message.empty()) {
            ASSERT_TRUE(loaded.has_value()) << test.text << ": " << loaded.error();
            ASSERT_TRUE(loaded->has_value());
            EXPECT_EQ((*loaded)->refresh_token, test.refresh_token);
            EXPECT_EQ((*loaded)->scope, "s");
        } else {
            ASSERT_FALSE(loaded.has_value()) << test.text;
            EXPECT_EQ(loaded.error(), test.message) << test.text;
        }
    }
}

// Absence is a normal state: loading succeeds with an empty optional, and deleting succeeds
// whether or not there is a file.
TEST(StoredSession, AMissingFileIsNoSessionAndDeletingItIsFine) {
    Files files;
    const auto loaded = load_stored_session(files.access());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_FALSE(loaded->has_value());
    EXPECT_TRUE(delete_stored_session(files.access()).has_value());
    ASSERT_TRUE(save_stored_session(files.access(), sample_session()).has_value());
    EXPECT_TRUE(delete_stored_session(files.access()).has_value());
    EXPECT_FALSE(std::filesystem::exists(files.file()));
}

TEST(StoredSession, IsBuiltFromATokenAnswerWithASaturatingExpiry) {
    constexpr std::int64_t now = 1'800'000'000'000;
    constexpr std::int64_t latest = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::optional<std::uint64_t> expires_in;
        std::int64_t expires_at_ms;
    };
    // Without a lifetime the session lasts one hour. The last two rows sit on either side of the
    // limit: latest - now is 9223370236854775807 ms, so 9223370236854775 seconds still fit and end
    // 807 ms below the maximum, while one second more would overflow and gives the maximum. 2^63
    // does not even fit the signed type.
    const Case cases[] = {
        {std::nullopt, now + 3'600'000},
        {0, now},
        {3600, now + 3'600'000},
        {std::uint64_t{1} << 63, latest},
        {std::numeric_limits<std::uint64_t>::max(), latest},
        {(static_cast<std::uint64_t>(latest - now)) / 1000, now + (latest - now) / 1000 * 1000},
        {(static_cast<std::uint64_t>(latest - now)) / 1000 + 1, latest},
    };
    for (const auto& test : cases) {
        TokenResponse token;
        token.access_token = "at";
        token.refresh_token = "rt";
        token.expires_in = test.expires_in;
        token.id_token = "id";
        const auto session = build_stored_session("https://o", "c", token, "u", "e", "n", now);
        ASSERT_TRUE(session.has_value());
        EXPECT_EQ(session->expires_at_ms, test.expires_at_ms);
        EXPECT_EQ(session->scope, "");
        EXPECT_EQ(session->refresh_token, "rt");
        EXPECT_EQ(session->user_id, "u");
    }
    // A token answer with nothing set has no access token to store, so building reports an error.
    TokenResponse no_token;
    EXPECT_EQ(build_stored_session("o", "c", no_token, "u", "e", "n", now).error(),
              "Missing access token");
}

// The page's view leaves out the refresh token, the client id and the scope, and puts email first,
// unlike the file. The refresh token is set here so that a leak would change the text.
TEST(StoredSession, ThePageSeesSixKeysInOrder) {
    auto session = sample_session();
    session.refresh_token = "secret-refresh";
    EXPECT_EQ(serialize_auth_session(stored_session_view(session)),
              R"({"email":"ada@example.com","name":"Ada Lovelace","userId":"user-7f3a",)"
              R"("expiresAtMs":1800000060000,"accessToken":"at-\"1\"",)"
              R"("apiOrigin":"https://platform.example"})");
}

}  // namespace
}  // namespace zorvane::auth
