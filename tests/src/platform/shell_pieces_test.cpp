// The small pieces of the shell: answering exactly once, events in order, grants, the
// opener's address check, the asset lookup, the bridge's routing and the dialog hook.
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include "src/platform/asset_table.h"
#include "src/platform/dialog_plugin.h"
#include "src/platform/event_hub.h"
#include "src/platform/opener_plugin.h"
#include "src/platform/path_grants.h"
#include "src/platform/process_control.h"
#include "src/platform/shell_bridge.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::platform {
namespace {

// The bytes of a gzip stream; empty when it is not one.
std::string gunzip(std::string_view packed) {
    // Value-initialising the stream leaves its allocator pointers null, which tells zlib to use
    // its own allocator; inflateInit2 reads those fields, so they may not hold garbage.
    z_stream stream{};
    // Fifteen window bits allow the largest window, and adding 16 makes zlib accept a gzip wrapper
    // alone. A bare deflate or zlib stream therefore fails in the first inflate call and ends as
    // an empty string.
    if (inflateInit2(&stream, 15 + 16) != Z_OK) {
        return {};
    }
    // zlib declares its input pointer without const but only reads through it, so the cast does
    // not let the caller's bytes change.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    std::string out;
    char buffer[65536];
    int result = Z_OK;
    // Each round offers the whole buffer again and appends only the part that inflate filled. Z_OK
    // means there may be more to come. Input that stops too early cannot loop for ever, because
    // inflate answers with an error code once it can make no progress.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    // Output gathered before a failure is thrown away. Z_STREAM_END is reached only after zlib has
    // compared the checksum and length at the end of the gzip data, so a non-empty result has
    // passed both. A packed empty file and a broken one both give an empty string.
    return result == Z_STREAM_END ? out : std::string();
}

TEST(Responder, AnswersExactlyOnceEvenWhenForgotten) {
    std::vector<CommandReply> replies;
    // The callback holds a reference to `replies`, and responders may call it from their
    // destructors, so the vector is declared ahead of them and outlives them.
    const auto record = [&](CommandReply reply) { replies.push_back(std::move(reply)); };
    {
        // Copies share one answered state. Once `copy` has sent "1", the original refuses "2" and
        // reports itself answered, and neither destructor adds a further reply.
        const Responder responder(record);
        const Responder copy = responder;
        EXPECT_FALSE(copy.answered());
        EXPECT_TRUE(copy.send(std::string("1")));
        EXPECT_FALSE(responder.send(std::string("2")));
        EXPECT_TRUE(responder.answered());
    }
    { const Responder forgotten(record); }
    {
        // Moving hands the duty to answer to `moved`. Both objects are destroyed here, yet only
        // one no-reply message may be recorded, so the moved-from responder has to stay silent.
        Responder dropped(record);
        const Responder moved = std::move(dropped);
    }
    // A default-constructed responder has no one to answer, so send reports false instead of
    // failing.
    EXPECT_FALSE(Responder().send(std::string("4")));
    // Three replies are expected: "1" from the first block, then one no-reply message each from
    // `forgotten` and `moved`. The refused "2" and "4" must not show up.
    const std::vector<CommandReply> expected{std::string("1"),
                                             std::unexpected(std::string(no_reply_message)),
                                             std::unexpected(std::string(no_reply_message))};
    EXPECT_EQ(replies, expected);
}

TEST(PluginReply, NumbersAreWrittenAsCommandRepliesWriteThem) {
    // The input is parsed from text so that 1e15 becomes a floating-point number and 5 an integer.
    // The reply then writes the first as 1000000000000000.0 and the second without a fraction.
    // Keys come out sorted because nlohmann::json keeps its objects ordered by key, which is why
    // "count" precedes "small" below.
    const auto result = nlohmann::json::parse(R"({"big":1e15,"small":0.1,"count":5,"text":"é"})");
    EXPECT_EQ(to_reply(result),
              CommandReply(R"({"big":1000000000000000.0,"count":5,"small":0.1,"text":"é"})"));
    // A failure passes through with its text unchanged; it is not wrapped in JSON quotes.
    EXPECT_EQ(to_reply(std::unexpected(std::string("refused"))),
              CommandReply(std::unexpected(std::string("refused"))));
}

TEST(EventHub, EveryListenerSeesEveryEventInOneOrder) {
    EventHub hub;
    std::vector<std::uint64_t> first;
    std::vector<std::uint64_t> second;
    // The listeners append without a lock of their own, although four threads emit at once. That
    // works only while the hub calls listeners one event at a time, so a hub that delivered in
    // parallel would make these vectors race.
    const auto a = hub.subscribe([&](const EmittedEvent& event) { first.push_back(event.id); });
    const auto b = hub.subscribe([&](const EmittedEvent& event) { second.push_back(event.id); });
    std::vector<std::jthread> emitters;
    for (int thread = 0; thread < 4; ++thread) {
        emitters.emplace_back([&] {
            for (int count = 0; count < 50; ++count) {
                // Inside the lambda a failed ASSERT leaves only this thread's function, so the
                // size check after the join is what notices the missing events.
                ASSERT_TRUE(hub.emit("tasks-changed", nullptr));
            }
        });
    }
    // Destroying a jthread joins it, so after this line no emitter is running and the vectors can
    // be read. Four threads with 50 events each make 200.
    emitters.clear();
    ASSERT_EQ(first.size(), 200U);
    // Equal vectors show that both listeners got the same order, and the sorted check then shows
    // that this order follows the event ids, whichever thread emitted them.
    EXPECT_EQ(first, second);
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
    hub.unsubscribe(a);
    hub.unsubscribe(b);
    // Emitting with nobody subscribed still succeeds. The size staying at 200 proves that the
    // first listener was really removed.
    ASSERT_TRUE(hub.emit("tasks-changed", nullptr));
    EXPECT_EQ(first.size(), 200U);
}

TEST(EventHub, RefusesNamesOutsideTheAllowedCharacters) {
    EventHub hub;
    // The refused names cover the empty name, a space, angle brackets, a trailing newline after an
    // otherwise good name, and letters outside ASCII.
    for (const char* name : {"", "a b", "<script>", "tasks-changed\n", "événement"}) {
        EXPECT_FALSE(hub.emit(name, nullptr)) << name;
    }
    // Between them the accepted names use lower-case letters, a digit, hyphen, underscore, colon
    // and slash. The colon has to stay allowed because progress channels emit under names such as
    // "__channel:42".
    for (const char* name : {"tasks-changed", "document-status-changed", "__channel:7", "a/b_c"}) {
        EXPECT_TRUE(hub.emit(name, nullptr)) << name;
    }
}

TEST(ProgressChannel, NumbersMessagesUnderTheChannelsEvent) {
    EventHub hub;
    std::vector<nlohmann::json> seen;
    (void)hub.subscribe([&](const EmittedEvent& event) {
        EXPECT_EQ(event.event, "__channel:42");
        seen.push_back(event.payload);
    });
    // The argument named "onEvent" is an object whose "__channel" number becomes the tail of the
    // event name, so 42 gives "__channel:42", the name the listener above checks.
    auto channel = channel_argument(hub, {{"onEvent", {{"__channel", 42}}}}, "onEvent");
    ASSERT_TRUE(channel);
    channel->send({{"event", "Started"}});
    // A copy continues the count of the channel it came from. The original sends index 0 and the
    // copy index 1; a counter kept separately in each copy would send 0 twice.
    auto copy = *channel;
    copy.send({{"event", "Finished"}});
    EXPECT_EQ(seen,
              (std::vector<nlohmann::json>{{{"index", 0}, {"message", {{"event", "Started"}}}},
                                           {{"index", 1}, {"message", {{"event", "Finished"}}}}}));
    // A bare number is not a channel, and neither is a negative id; both give no channel at all
    // instead of one with an odd event name.
    EXPECT_FALSE(channel_argument(hub, {{"onEvent", 42}}, "onEvent"));
    EXPECT_FALSE(channel_argument(hub, {{"onEvent", {{"__channel", -1}}}}, "onEvent"));
}

TEST(PathGrants, OnlyChosenFilesAndWhatLiesInChosenFolders) {
    PathGrants grants;
    grants.grant_file("/home/u/out/report.csv");
    grants.grant_folder("/home/u/company/");
    // A relative path is never a usable grant: the case list asks for this very text again and
    // expects a refusal.
    grants.grant_file("relative.txt");
    struct Case {
        const char* path;
        bool granted;
    };
    // Paths are compared after "." and ".." are resolved, and by whole components.
    // "/home/u/companyx/file" begins with the text of the granted folder but is a different
    // folder, and "/home/u/company/../secret" comes out as "/home/u/secret". The folder was
    // granted with a trailing slash and still matches without one. A file grant covers neither its
    // folder nor its neighbours.
    const Case cases[] = {
        {"/home/u/out/report.csv", true},
        {"/home/u/out/./report.csv", true},
        {"/home/u/out/x/../report.csv", true},
        {"/home/u/out/report.csv.bak", false},
        {"/home/u/out", false},
        {"/home/u/out/other.csv", false},
        {"/home/u/company", true},
        {"/home/u/company/data/file.900", true},
        {"/home/u/company/../secret", false},
        {"/home/u/companyx/file", false},
        {"relative.txt", false},
        {"", false},
        {"/", false},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(grants.is_granted(test.path), test.granted) << test.path;
    }
}

// A link inside a chosen folder grants only what it leads to inside a chosen place: the
// system follows it, so the check does too.
TEST(PathGrants, LinksAreFollowedToWhereTheyLead) {
    namespace fs = std::filesystem;
    const testing::TempFolder root;
    const auto chosen = root / "chosen";
    const auto outside = root / "outside";
    fs::create_directories(chosen / "sub");
    fs::create_directories(outside);
    testing::write_file(chosen / "file.txt", "mine");
    testing::write_file(chosen / "sub" / "inner.txt", "mine too");
    testing::write_file(outside / "secret.txt", "not chosen");
    fs::create_symlink(outside / "secret.txt", chosen / "link-out-file");
    fs::create_symlink("/etc/passwd", chosen / "link-to-etc-passwd");
    fs::create_directory_symlink("/etc", chosen / "link-to-etc");
    fs::create_directory_symlink(outside, chosen / "link-out-folder");
    fs::create_symlink("sub/inner.txt", chosen / "link-in-file");
    fs::create_directory_symlink(chosen / "sub", chosen / "link-in-folder");
    fs::create_symlink(outside / "not-yet.txt", chosen / "dangling");
    // A link to a link, written relative to its own folder. The check has to follow the whole
    // chain to see that it ends outside.
    fs::create_symlink("dangling", chosen / "to-dangling");
    fs::create_directory_symlink(chosen, root / "chosen-by-link");

    PathGrants grants;
    grants.grant_folder(chosen);
    // The granted folder is itself a link, so the grant has to work for paths spelled through the
    // link while the files really lie in `chosen`.
    grants.grant_folder(root / "chosen-by-link");
    // This file does not exist yet, as is usual for a save, so a grant may not depend on the
    // target being there.
    grants.grant_file(root / "save-here.csv");
    struct Case {
        fs::path path;
        bool granted;
    };
    // Targets that are still to be created are judged by where their existing parent folders lead:
    // "new-folder/new.zip" stays inside, while "link-out-folder/new/deeper.zip" ends up outside.
    // With "link-in-folder/../file.txt" the link leads to chosen/sub, going up gives `chosen`, and
    // so the file is granted.
    const Case cases[] = {
        {chosen / "file.txt", true},
        {chosen / "new.csv", true},
        {chosen / "new-folder" / "new.zip", true},
        {chosen / "link-in-file", true},
        {chosen / "link-in-folder" / "inner.txt", true},
        {chosen / "link-in-folder" / "new.csv", true},
        {chosen / "link-in-folder" / ".." / "file.txt", true},
        {root / "chosen-by-link" / "file.txt", true},
        {root / "save-here.csv", true},
        {chosen / "link-out-file", false},
        {chosen / "link-to-etc-passwd", false},
        {chosen / "link-to-etc" / "passwd", false},
        {chosen / "link-out-folder" / "secret.txt", false},
        {chosen / "link-out-folder" / "new.csv", false},
        {chosen / "link-out-folder" / "new" / "deeper.zip", false},
        // Lexically "chosen/x"; the system goes up from where the link leads.
        {chosen / "link-out-folder" / ".." / "x", false},
        // Writing through a link that leads nowhere would create its target outside.
        {chosen / "dangling", false},
        {chosen / "to-dangling", false},
        {root / "chosen-by-link" / "link-out-file", false},
        {outside / "secret.txt", false},
    };
    for (const auto& [path, granted] : cases) {
        EXPECT_EQ(grants.is_granted(path.string()), granted) << path;
    }
}

TEST(OpenerPlugin, OpensOnlyHttpsAndMailLinks) {
    struct Case {
        const char* url;
        bool openable;
    };
    const Case cases[] = {
        {"https://example.com/dashboard", true},
        {"HTTPS://example.com", true},
        {"mailto:books@example.com", true},
        {"http://example.com", false},
        {"https://", false},
        {"https:///etc/passwd", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"tel:+911234", false},
        {"mailto:", false},
        {"https://example.com/a b", false},
        {"https://example.com/\n", false},
        {"", false},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(is_openable_url(test.url), test.openable) << test.url;
    }
}

TEST(ResolveAsset, FallsBackToTheStartPage) {
    // The entries give only a path and bytes, so their compressed copy stays empty.
    const Asset assets[] = {
        {"/index.html", "start"}, {"/assets/index-abc.js", "script"},
        {"/docs.html", "docs"},   {"/guide/index.html", "guide"},
        {"/a b.txt", "spaced"},
    };
    struct Case {
        const char* request;
        const char* bytes;
        const char* type;
    };
    // The query is dropped and percent codes are decoded before the lookup. "/docs" finds
    // "/docs.html" and "/guide/" finds "/guide/index.html". Names must match in full, so
    // "/documents" does not reach the docs page. The content type is that of the asset served, not
    // of the request: the missing "/assets/stale-module.js" comes back as the HTML start page.
    const Case cases[] = {
        {"/", "start", "text/html; charset=utf-8"},
        {"", "start", "text/html; charset=utf-8"},
        {"/assets/index-abc.js", "script", "text/javascript; charset=utf-8"},
        {"/assets/index-abc.js?v=1", "script", "text/javascript; charset=utf-8"},
        {"/docs", "docs", "text/html; charset=utf-8"},
        {"/guide/", "guide", "text/html; charset=utf-8"},
        {"/documents", "start", "text/html; charset=utf-8"},
        {"/assets/stale-module.js", "start", "text/html; charset=utf-8"},
        {"/a%20b.txt", "spaced", "text/plain; charset=utf-8"},
        {"/../index.html", "start", "text/html; charset=utf-8"},
    };
    for (const auto& test : cases) {
        const auto found = resolve_asset(assets, test.request);
        ASSERT_TRUE(found) << test.request;
        EXPECT_EQ(found->asset->bytes, test.bytes) << test.request;
        EXPECT_EQ(found->content_type, test.type) << test.request;
    }
    // The fallback itself needs "/index.html"; a table without it gives no asset for an unknown
    // path.
    const Asset no_start[] = {{"/x.js", "x"}};
    EXPECT_FALSE(resolve_asset(no_start, "/y"));
}

TEST(AssetTable, EveryKindOfBuiltFileHasItsContentType) {
    // The last suffix decides, so "index-a.js.map" is JSON and not a script. The upper-case ".PNG"
    // is not recognised and, like a name without a suffix, gets the general binary type.
    const std::pair<const char*, const char*> cases[] = {
        {"/assets/index-a.js", "text/javascript; charset=utf-8"},
        {"/assets/index-a.css", "text/css; charset=utf-8"},
        {"/assets/inter-latin-400-normal-a.woff2", "font/woff2"},
        {"/assets/inter-latin-400-normal-a.woff", "font/woff"},
        {"/assets/banner-a.jpg", "image/jpeg"},
        {"/assets/mark-a.webp", "image/webp"},
        {"/assets/onig-a.wasm", "application/wasm"},
        {"/assets/index-a.js.map", "application/json"},
        {"/logo.svg", "image/svg+xml"},
        {"/icon.PNG", "application/octet-stream"},
        {"/no-extension", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) {
        EXPECT_EQ(content_type_for(path), type) << path;
    }
}

TEST(EmbeddedPageAssets, HoldTheFolderByteForByte) {
    // The built user interface, exactly as the build wrote it.
    const std::filesystem::path folder = ZORVANE_UI_DIST;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        ++files;
        // Table paths start with a slash and use forward slashes, so a file "assets/a.js" below
        // the folder is looked up as "/assets/a.js".
        const auto path = "/" + entry.path().lexically_relative(folder).generic_string();
        const auto found = resolve_asset(embedded_page_assets(), path);
        ASSERT_TRUE(found) << path;
        // resolve_asset falls back to the start page for an unknown path, so finding something
        // proves little. Only the equal path shows that this file itself is in the table.
        EXPECT_EQ(found->asset->path, path);
        EXPECT_EQ(found->asset->bytes, testing::read_file(entry.path())) << path;
        // A compressed copy, when there is one, is the same file.
        if (!found->asset->gzip.empty()) {
            EXPECT_EQ(gunzip(found->asset->gzip), found->asset->bytes) << path;
            // A compressed copy must be strictly smaller than the original, or it would not be
            // worth sending.
            EXPECT_LT(found->asset->gzip.size(), found->asset->bytes.size()) << path;
        }
        // Every script and style sheet of the build (but the few tiny ones, which do not
        // shrink) travels compressed too.
        if ((path.ends_with(".js") || path.ends_with(".css")) && found->asset->bytes.size() >= 1024) {
            EXPECT_FALSE(found->asset->gzip.empty()) << path;
        }
    }
    // The loop shows that each file is in the table; the equal count shows that the table holds no
    // entry beyond them, such as one left from an earlier build.
    EXPECT_EQ(embedded_page_assets().size(), files);
}

TEST(AssetTable, GzipGoesOnlyToBrowsersThatTakeIt) {
    // A quality of zero, however many decimals it has, means the browser refuses gzip, while 0.5
    // still accepts it. Names are compared whole and without regard to case, so "GZIP" counts and
    // "gzipped" does not. An absent preference, the empty header, means no compression.
    const std::pair<const char*, bool> cases[] = {
        {"gzip, deflate, br, zstd", true},
        {"br;q=1.0, GZIP;q=0.5", true},
        {"*", true},
        {" identity , gzip ", true},
        {"gzip;q=0", false},
        {"gzip; q=0.000", false},
        {"deflate, br", false},
        {"", false},
        {"gzipped", false},
    };
    for (const auto& [header, accepted] : cases) {
        EXPECT_EQ(accepts_gzip(header), accepted) << header;
    }
}

TEST(AssetTable, NamedByContentIsKeptForAYearTheRestIsAskedAgain) {
    // 31536000 seconds are 365 days. Such a long life suits only names that change with their
    // content, as those under "/assets/" do. "/light-theme.js" also has a hyphen but lies outside
    // that folder, so it must not be kept.
    const std::pair<Asset, const char*> cases[] = {
        {{"/assets/index-Bq3x.js", "x"}, "public, max-age=31536000, immutable"},
        {{"/assets/inter-latin-400-normal-a1.woff2", "x"}, "public, max-age=31536000, immutable"},
        {{"/index.html", "x"}, "no-store"},
        {{"/light-theme.js", "x"}, "no-store"},
        {{"/logo.svg", "x"}, "no-store"},
    };
    for (const auto& [asset, control] : cases) {
        EXPECT_EQ(cache_control_for(asset), control) << asset.path;
    }
}

// A plugin with one command for each way a run can end: a result, an exception, and no such
// command. The bridge test below relies on all three.
class NamedPlugin final : public SyncPlugin {
  public:
    [[nodiscard]] std::string_view module() const override { return "demo"; }

  protected:
    std::optional<CommandResult> run(std::string_view command,
                                     const nlohmann::json& args) override {
        if (command == "echo") {
            return args;
        }
        if (command == "throw") {
            throw std::runtime_error("broken body");
        }
        // An empty optional says that the command is not known here, which is different from a
        // command that failed; the bridge turns it into the "not allowed by ACL" message.
        return std::nullopt;
    }
};

CommandReply invoke(const ShellBridge& bridge, const std::string& name,
                    const nlohmann::json& args) {
    // This text stays in place if the bridge returns without answering, so a missing answer shows
    // up in the comparison. The callback writes to a local variable, so the helper fits only
    // commands that answer before bridge.invoke returns.
    CommandReply reply = std::unexpected(std::string("no answer"));
    bridge.invoke(name, args, Responder([&](CommandReply answer) { reply = std::move(answer); }));
    return reply;
}

TEST(ShellBridge, RoutesPluginAndApplicationCommands) {
    ShellBridge bridge;
    bridge.add_plugin(std::make_unique<NamedPlugin>());
    bridge.set_app_handler(
        [](const std::string& name, const nlohmann::json&, const Responder& responder) {
            if (name != "tally_status") {
                // Returning false passes the command up as unknown, and the bridge then answers
                // "command ... not found" itself. Returning true claims the command, so the
                // handler must also see to its answer.
                return false;
            }
            responder.send(std::string("{\"running\":false}"));
            return true;
        });
    struct Case {
        const char* name;
        CommandReply reply;
    };
    // A known plugin with an unknown command, an unknown plugin and a name without the bar all get
    // the same refusal, with the full name in it. The text of an exception thrown by a plugin
    // becomes the error reply.
    const Case cases[] = {
        {"plugin:demo|echo", std::string("{\"a\":1}")},
        {"plugin:demo|exit",
         std::unexpected(std::string("Command plugin:demo|exit not allowed by ACL"))},
        {"plugin:process|exit",
         std::unexpected(std::string("Command plugin:process|exit not allowed by ACL"))},
        {"plugin:demo", std::unexpected(std::string("Command plugin:demo not allowed by ACL"))},
        {"plugin:demo|throw", std::unexpected(std::string("broken body"))},
        {"tally_status", std::string("{\"running\":false}")},
        {"no_such_command", std::unexpected(std::string("command no_such_command not found"))},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(invoke(bridge, test.name, {{"a", 1}}), test.reply) << test.name;
    }
}

TEST(DialogPlugin, TheTestAnswerIsGrantedAndReturned) {
    PathGrants grants;
    ShellBridge bridge;
    // With a null native dialog the environment variable is the only source of answers, so
    // unsetting it must give the error below. The plugin works on this `grants` object, which is
    // declared first and so outlives the bridge.
    bridge.add_plugin(std::make_unique<DialogPlugin>(nullptr, grants));

    ::unsetenv(test_dialog_answer_variable);
    EXPECT_EQ(invoke(bridge, "plugin:dialog|save", {{"options", {{"defaultPath", "table.csv"}}}}),
              CommandReply(std::unexpected(std::string("dialogs need the desktop window"))));

    ::setenv(test_dialog_answer_variable, R"("/home/u/table.csv")", 1);
    EXPECT_EQ(invoke(bridge, "plugin:dialog|save", {{"options", {{"defaultPath", "table.csv"}}}}),
              CommandReply(std::string("\"/home/u/table.csv\"")));
    EXPECT_TRUE(grants.is_granted("/home/u/table.csv"));

    ::setenv(test_dialog_answer_variable, R"(["/home/u/a.pdf", "/home/u/b.pdf"])", 1);
    // Several chosen files arrive as an array, and each needs its own grant; checking the second
    // one catches code that grants only the first.
    ASSERT_TRUE(invoke(bridge, "plugin:dialog|open", {{"options", {{"multiple", true}}}}));
    EXPECT_TRUE(grants.is_granted("/home/u/b.pdf"));

    ::setenv(test_dialog_answer_variable, R"("/home/u/Company")", 1);
    // The directory option turns the answer into a folder grant, which is why a path two levels
    // below it is granted although it was never named.
    ASSERT_TRUE(invoke(bridge, "plugin:dialog|open", {{"options", {{"directory", true}}}}));
    EXPECT_TRUE(grants.is_granted("/home/u/Company/100000/Company.900"));

    ::setenv(test_dialog_answer_variable, "null", 1);
    // A null answer is a successful reply carrying null, not an error, and it grants nothing.
    EXPECT_EQ(invoke(bridge, "plugin:dialog|open", nlohmann::json::object()),
              CommandReply(std::string("null")));
    ::unsetenv(test_dialog_answer_variable);
    EXPECT_FALSE(grants.is_granted("/home/u/other.csv"));
}

// The native dialog stands in: it notes the options it was shown with and answers the next
// path given.
class RecordingDialogs final : public NativeDialogs {
  public:
    void show(DialogKind, const nlohmann::json& options, Answer answer) override {
        shown.push_back(options);
        // The answer is given inside show itself, so the reply is ready when the invoke helper
        // returns. An empty `next_answer` is sent as an empty string, not as null.
        answer(CommandResult(nlohmann::json(next_answer)));
    }
    std::vector<nlohmann::json> shown;
    std::string next_answer;
};

TEST(DialogPlugin, ASaveOpensInTheLastSaveFolderElseDocumentsOrDownloadsNeverTheWorkingFolder) {
    const zorvane::testing::TempFolder home;
    const auto documents = home.path() / "Documents";
    const auto downloads = home.path() / "Downloads";
    const auto reports = home.path() / "Reports";
    for (const auto& folder : {documents, downloads, reports}) {
        std::filesystem::create_directories(folder);
    }
    // The value is copied because setenv may invalidate the pointer that getenv gave. An unset and
    // an empty HOME are treated alike when it is put back at the end.
    const std::string old_home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_DOCUMENTS_DIR");
    ::unsetenv("XDG_DOWNLOAD_DIR");
    ::unsetenv(test_dialog_answer_variable);
    PathGrants grants;
    RecordingDialogs dialogs;
    ShellBridge bridge;
    bridge.add_plugin(std::make_unique<DialogPlugin>(&dialogs, grants));
    // Runs one save and returns the folder the plugin asked the dialog to open in, read from the
    // "startFolder" option it added. An empty string means that it added none.
    const auto save = [&](const std::string& suggested, const std::string& chosen) {
        dialogs.next_answer = chosen;
        EXPECT_TRUE(invoke(bridge, "plugin:dialog|save", {{"options", {{"defaultPath", suggested}}}}));
        return dialogs.shown.back().value("startFolder", std::string());
    };

    // The first save of the run: Documents, then Downloads when there is no Documents folder.
    EXPECT_EQ(save("table.csv", (reports / "table.csv").string()), documents.string());
    // The next opens where that save went; an absolute suggestion names its own folder.
    EXPECT_EQ(save("ledger.csv", (reports / "ledger.csv").string()), reports.string());
    // The suggestion's own folder wins over the last save's folder for this one dialog, although
    // the file is then saved to Reports again.
    EXPECT_EQ(save((downloads / "x.csv").string(), (reports / "x.csv").string()), downloads.string());
    // The last save's folder gone, and Documents too: Downloads.
    std::filesystem::remove_all(reports);
    // With Reports and Documents both removed, neither the remembered folder nor the first usual
    // one exists, so the choice has to move on to Downloads.
    std::filesystem::remove_all(documents);
    EXPECT_EQ(save("table.csv", ""), downloads.string());
    // A folder named by the desktop's settings takes the usual name's place.
    const auto transfers = home.path() / "Transfers";
    std::filesystem::create_directories(transfers);
    ::setenv("XDG_DOWNLOAD_DIR", transfers.c_str(), 1);
    EXPECT_EQ(save("table.csv", ""), transfers.string());
    ::unsetenv("XDG_DOWNLOAD_DIR");
    // A relative folder and one that does not exist are both skipped. With nothing left the answer
    // is empty, so the choice is left open instead of pointing at the working folder.
    EXPECT_EQ(save_start_folder({{"defaultPath", "table.csv"}}, "", {"relative/folder", (home.path() / "none").string()}), "");

    // HOME belongs to the whole process, so later tests would see the temporary folder if it were
    // not restored. The checks above are EXPECTs, which do not leave the test early.
    if (old_home.empty()) {
        ::unsetenv("HOME");
    } else {
        ::setenv("HOME", old_home.c_str(), 1);
    }
}

TEST(RestartProgram, StartsThisProgramAgainWithItsCommandLine) {
    // This test program, asked to list one test, plays the restarted program.
    char name[] = "shell_tests";
    // Listing makes the child print test names and exit with zero without running any test, so it
    // does not start a further child in its turn.
    char list[] = "--gtest_list_tests";
    char filter[] = "--gtest_filter=RestartProgram.*";
    char* argv[] = {name, list, filter};
    // The command line has to be remembered before restart_program is called, since that call
    // takes no arguments and starts the child with what was stored here.
    remember_command_line(3, argv);
    const auto child = restart_program();
    ASSERT_TRUE(child) << child.error();
    int status = 0;
    // Waiting collects the child, so no zombie is left behind, and fills in the status. The exit
    // code below has a meaning only if the child ended by itself, which WIFEXITED checks first.
    ASSERT_EQ(::waitpid(*child, &status, 0), *child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace zorvane::platform
