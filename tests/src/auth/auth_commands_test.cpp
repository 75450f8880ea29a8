// The session commands through the built `zorvane call` program, against the platform
// double running in this test.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include "records/record_text.h"
#include "src/auth/stored_session.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::auth {
namespace {

// An exit code of -1 means that none could be read, for example after a signal.
struct CallRun {
    int exit_code;
    std::string out;
    std::string err;
};

// Every call starts a new process, so nothing is kept in memory between calls: state passes from
// one to the next only through the data folder. googletest builds a new fixture for each test,
// which gives each its own folder.
class AuthCommands : public ::testing::Test {
  protected:
    // The command goes into the shell line unquoted, so a JSON argument must bring its own single
    // quotes. The environment text is put directly before the program and must end in a space.
    // Both output files are overwritten by the next call, so their text is read before returning.
    CallRun call(const std::string& command, const std::string& environment = "") {
        const auto out = folder / "stdout";
        const auto err = folder / "stderr";
        const std::string line = environment + "'" ZORVANE_BINARY "' call " + command + " --data '" +
                                 data().string() + "' >'" + out.string() + "' 2>'" +
                                 err.string() + "'";
        const int status = std::system(line.c_str());
        // std::system returns a wait status, not an exit code, and the code may be taken from it
        // only when the shell ended normally.
        return CallRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing::read_file(out),
                   testing::read_file(err)};
    }
    // Every command in a process of its own, all started together; their runs in order.
    std::vector<CallRun> call_at_once(const std::vector<std::string>& commands) {
        std::string line;
        for (std::size_t index = 0; index < commands.size(); ++index) {
            const std::string stem = (folder / ("run" + std::to_string(index))).string();
            // Each command runs in a background subshell with output files of its own, so parallel
            // runs cannot mix their text. The subshell also saves $?, since the shell's own status
            // says nothing about the single commands.
            line += "('" ZORVANE_BINARY "' call " + commands[index] + " --data '" + data().string() +
                    "' >'" + stem + ".out' 2>'" + stem + ".err'; echo $? >'" + stem + ".code') & ";
        }
        // Holds the shell until all background jobs have ended, so the files are complete when
        // read below. A wait without operands returns 0 whatever the jobs returned.
        line += "wait";
        EXPECT_EQ(std::system(line.c_str()), 0);
        std::vector<CallRun> runs;
        for (std::size_t index = 0; index < commands.size(); ++index) {
            const auto stem = folder / ("run" + std::to_string(index));
            const std::string code = testing::read_file(stem.string() + ".code");
            // An empty code file is reported as -1, because std::stoi would throw on it; the line
            // break that echo adds does no harm.
            runs.push_back(CallRun{code.empty() ? -1 : std::stoi(code),
                                   testing::read_file(stem.string() + ".out"),
                                   testing::read_file(stem.string() + ".err")});
        }
        return runs;
    }
    // No file means signed out and is a normal answer. A file that cannot be parsed fails the test
    // and also gives nullopt, so callers need not tell the two apart.
    std::optional<StoredSession> load_session_file() {
        if (!std::filesystem::exists(session_file())) {
            return std::nullopt;
        }
        auto read = records::read_record_text<StoredSession>(testing::read_file(session_file()));
        EXPECT_TRUE(read.has_value()) << read.error();
        return read ? std::optional<StoredSession>(std::move(*read)) : std::nullopt;
    }
    // A session of tokens the platform issued, whose access token has run out.
    static StoredSession due_session(fakes::FakePlatform& platform) {
        // The tokens must come from this platform double, or it would refuse the refresh. Email,
        // name and user id are not set here.
        const auto tokens = platform.oauth().issue_tokens("client-cli");
        StoredSession session;
        session.access_token = tokens.access_token;
        session.refresh_token = tokens.refresh_token;
        session.expires_at_ms = 1000;  // long past: due
        session.client_id = "client-cli";
        session.api_origin = platform.origin();
        return session;
    }
    std::filesystem::path data() { return folder.path() / "data"; }
    std::filesystem::path session_file() { return data() / "oauth-session.json"; }
    // The data folder does not exist in a fresh test, so it is made before the file is written.
    void write_session(const std::string& text) {
        std::filesystem::create_directories(data());
        testing::write_file(session_file(), text);
    }

    testing::TempFolder folder;
};

// Asking for a token without a session is an error with exit code 1, while asking for the session
// answers null with success. Logging out succeeds as well when there is nothing to remove.
TEST_F(AuthCommands, NobodySignedIn) {
    const auto token = call("auth_access_token");
    EXPECT_EQ(token.exit_code, 1);
    EXPECT_EQ(token.err, "Not signed in\n");
    const auto session = call("auth_session");
    EXPECT_EQ(session.exit_code, 0) << session.err;
    EXPECT_EQ(session.out, "null\n");
    const auto logout = call("auth_logout");
    EXPECT_EQ(logout.exit_code, 0) << logout.err;
    EXPECT_EQ(logout.out, "null\n");
}

TEST_F(AuthCommands, ACorruptFileAnswersTheReadersMessage) {
    // Holds every field but "scope" and is 128 characters long, so with the opening brace the text
    // reaches column 129. The columns expected below count on from there.
    const std::string keys =
        R"("accessToken":"a","refreshToken":null,"expiresAtMs":1,"email":"e","name":"n","userId":"u","clientId":"c","apiOrigin":"https://o")";
    write_session("{" + keys + R"(,"scope":"","email":"again"})");
    // The reader stops at the end of the repeated key: the scope part ends at column 140, the
    // comma is 141 and "email" with its quotes fills 142 to 148. Both commands give the same
    // message.
    EXPECT_EQ(call("auth_access_token").err, "duplicate field `email` at line 1 column 148\n");
    EXPECT_EQ(call("auth_session").err, "duplicate field `email` at line 1 column 148\n");

    // The object closes at column 141, so the first stray letter is at 142.
    write_session("{" + keys + R"(,"scope":""}trailing)");
    const auto trailing = call("auth_session");
    EXPECT_EQ(trailing.exit_code, 1);
    EXPECT_EQ(trailing.err, "trailing characters at line 1 column 142\n");

    // A missing field is noticed only when the object ends, at the closing brace in column 130.
    write_session("{" + keys + "}");
    EXPECT_EQ(call("auth_session").err, "missing field `scope` at line 1 column 130\n");
}

TEST_F(AuthCommands, SessionIsRefreshedAgainstThePlatformAndLogoutRemovesIt) {
    auto platform = fakes::FakePlatform::start();
    ASSERT_TRUE(platform.has_value());
    const StoredSession session = due_session(**platform);
    write_session(stored_session_text(session));

    const auto answered = call("auth_session");
    ASSERT_EQ(answered.exit_code, 0) << answered.err;
    const auto view = nlohmann::json::parse(answered.out);
    // The stored session had no email, name or user id, so these values show that the refresh
    // filled them in.
    EXPECT_EQ(view["email"], "ada@example.com");
    EXPECT_EQ(view["name"], "Ada Lovelace");
    EXPECT_EQ(view["userId"], "user-7f3a");
    EXPECT_GT(view["expiresAtMs"].template get<std::int64_t>(), 1000);
    EXPECT_NE(view["accessToken"], session.access_token);
    EXPECT_EQ(view["apiOrigin"], (*platform)->origin());
    EXPECT_EQ((*platform)->request_count("token"), 1u);

    // Not due any more: the same token, no request.
    const auto token = call("auth_access_token");
    ASSERT_EQ(token.exit_code, 0) << token.err;
    // The token is printed as a JSON string with quotes, so it is parsed before it is compared.
    EXPECT_EQ(nlohmann::json::parse(token.out), view["accessToken"]);
    EXPECT_EQ((*platform)->request_count("token"), 1u);

    EXPECT_EQ(call("auth_logout").out, "null\n");
    EXPECT_FALSE(std::filesystem::exists(session_file()));
}

// A refresh token that the platform does not know counts as the end of the session and not as a
// failed command: the answer is null with exit code 0, and the file is removed so later calls do
// not try again.
TEST_F(AuthCommands, ARefusedRefreshSignsOut) {
    auto platform = fakes::FakePlatform::start();
    ASSERT_TRUE(platform.has_value());
    StoredSession session;
    session.access_token = "at";
    session.refresh_token = "unknown-to-the-platform";
    session.expires_at_ms = 1000;
    session.client_id = "client-cli";
    session.api_origin = (*platform)->origin();
    write_session(stored_session_text(session));
    const auto answered = call("auth_session");
    EXPECT_EQ(answered.exit_code, 0) << answered.err;
    EXPECT_EQ(answered.out, "null\n");
    EXPECT_FALSE(std::filesystem::exists(session_file()));
}

// Several processes find the session due at once. The platform rotates the refresh token, so
// a second refresh with the old one would be refused ("invalid_grant") and sign the user out:
// one process refreshes, the others wait for it and take the token it saved.
TEST_F(AuthCommands, ProcessesRefreshingAtOnceSendOneRefreshPerExpiry) {
    struct Case {
        std::string label;
        std::vector<std::string> commands;
    };
    const std::vector<std::string> eight_tokens(8, "auth_access_token");
    // Both commands may refresh a due session, so they have to wait for each other as well as for
    // their own kind.
    std::vector<std::string> mixed(4, "auth_access_token");
    mixed.insert(mixed.end(), 4, "auth_session");
    const Case cases[] = {{"eight token calls", eight_tokens}, {"token and session calls", mixed}};
    for (const Case& item : cases) {
        SCOPED_TRACE(item.label);
        // Each case gets a new platform, so its count of token requests starts from zero.
        auto platform = fakes::FakePlatform::start();
        ASSERT_TRUE(platform.has_value());
        StoredSession session = due_session(**platform);
        std::string previous_token = session.access_token;
        // The second round shows that the refresh token saved by the first one works, which one
        // round alone could not.
        for (std::size_t expiry = 1; expiry <= 2; ++expiry) {
            session.expires_at_ms = 1000;  // the access token has run out
            write_session(stored_session_text(session));
            const std::vector<CallRun> runs = call_at_once(item.commands);
            const auto saved = load_session_file();
            ASSERT_TRUE(saved.has_value()) << "signed out after expiry " << expiry;
            EXPECT_NE(saved->access_token, previous_token);
            for (std::size_t index = 0; index < runs.size(); ++index) {
                ASSERT_EQ(runs[index].exit_code, 0) << item.commands[index] << ": " << runs[index].err;
                const auto answer = nlohmann::json::parse(runs[index].out);
                // auth_access_token answers with a bare string and auth_session with an object, so
                // the token is taken from whichever came.
                const std::string token = answer.is_string()
                                              ? answer.get<std::string>()
                                              : answer.at("accessToken").get<std::string>();
                EXPECT_EQ(token, saved->access_token) << item.commands[index];
            }
            // Eight processes add one request per round: the total is 1 after the first expiry and
            // 2 after the second.
            EXPECT_EQ((*platform)->request_count("token"), expiry);
            previous_token = saved->access_token;
            // Carries the rotated refresh token into the next round; writing back the old one
            // would get the refresh refused.
            session = *saved;
        }
    }
}

TEST_F(AuthCommands, LoginWithATestOpenerThatPlaysTheBrowser) {
    auto platform = fakes::FakePlatform::start();
    ASSERT_TRUE(platform.has_value());
    // The opener variable makes the program start the fake browser instead of a real one. The
    // single quotes keep the JSON argument whole in the shell.
    const auto login = call("auth_login '{\"apiOrigin\":\"" + (*platform)->origin() + "\"}'",
                            "ZORVANE_TEST_OPENER='" FAKE_BROWSER "' ");
    ASSERT_EQ(login.exit_code, 0) << login.err;
    const auto view = nlohmann::json::parse(login.out);
    EXPECT_EQ(view["email"], "ada@example.com");
    EXPECT_EQ(view["apiOrigin"], (*platform)->origin());
    EXPECT_TRUE(std::filesystem::exists(session_file()));
    // The new session is not due, so auth_session prints the very text that the login printed,
    // with the same token.
    EXPECT_EQ(call("auth_session").out, login.out);
}

// The opener path leads nowhere, so the exact message shows that the login ended at the origin
// check, before any opener was needed.
TEST_F(AuthCommands, LoginRefusesAnOriginOutsideThisMachineWithoutHttps) {
    const auto login = call(R"(auth_login '{"apiOrigin":"http://example.com"}')",
                            "ZORVANE_TEST_OPENER=/nonexistent/opener ");
    EXPECT_EQ(login.exit_code, 1);
    EXPECT_EQ(login.err, "Quenhall API origin must be an http(s) URL\n");
}

}  // namespace
}  // namespace zorvane::auth
