// The updater and resources plug-ins against the platform double's update server: checks,
// downloads with and without a length, and every refusal leaving the installed copy as it
// was.
#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "src/platform/updater_plugin.h"
#include "tests/fakes/fake_platform.h"
#include "tests/src/platform/plugin_call.h"
#include "tests/src/platform/update_fixtures.h"
#include "tests/support/temp_folder.h"

namespace zorvane::platform {
namespace {

using namespace testing;
using zorvane::testing::TempFolder;

// Waits for a command that answers on another thread.
struct Answer {
    // Guards reply, which the command's thread writes and the test's thread reads.
    std::mutex lock;
    std::condition_variable arrived;
    // Stays empty until the command answers, so a wait that ran out can be told from a command
    // that answered with an error.
    std::optional<CommandReply> reply;

    // The callback holds a pointer to this Answer, so the object must stay alive and in place
    // until the reply has come.
    Responder responder() {
        return Responder([this](CommandReply answer) {
            // Storing and notifying under the lock means the waiter cannot miss the reply between
            // testing for it and going to sleep.
            const std::lock_guard guard(lock);
            reply = std::move(answer);
            arrived.notify_all();
        });
    }
    // Turns the asynchronous answer into a plain result. The predicate is tested before sleeping,
    // so a reply that came before this call returns at once, and a spurious wake-up goes back to
    // waiting. After 60 seconds the test gets an error instead of hanging.
    CommandResult wait() {
        std::unique_lock guard(lock);
        arrived.wait_for(guard, std::chrono::seconds(60), [this] { return reply.has_value(); });
        if (!reply) {
            return std::unexpected(std::string("no answer in time"));
        }
        if (!*reply) {
            return std::unexpected(reply->error());
        }
        // The first star opens the optional, the second the reply's success value, which is JSON
        // text. A command with nothing to report answers null, which the tests read with is_null.
        return nlohmann::json::parse(**reply);
    }
};

// Members are built in the order declared and the later ones depend on the earlier: the root and
// the keys need the folder, and the subscription needs the hub, the lock and the event list.
struct UpdaterFixture {
    TempFolder folder;
    fs::path root = folder.path() / "R";
    std::unique_ptr<fakes::FakePlatform> server = *fakes::FakePlatform::start();
    ReleaseKey release = make_release_key(folder.path(), "release");
    // A second key pair that options() does not configure, so a package signed with it has a sound
    // signature from the wrong signer.
    ReleaseKey other = make_release_key(folder.path(), "other");
    EventHub hub;
    ReleaseHandles handles;
    std::mutex events_lock;
    std::vector<nlohmann::json> events;
    // Keeps just the message part of each event and does not filter by channel, so the channel
    // number a test passes makes no difference to what is recorded.
    std::uint64_t subscription = hub.subscribe([this](const EmittedEvent& event) {
        const std::lock_guard guard(events_lock);
        events.push_back(event.payload.at("message"));
    });

    // Starts each test with one version on disk and the current link on it. The refusal tests
    // later look for exactly this state.
    UpdaterFixture() {
        fs::create_directories(root);
        lay_out_installed_copy(root, "0.13.7");
    }
    // The callback uses this fixture's members, so it is taken off the hub before they are
    // destroyed.
    ~UpdaterFixture() { hub.unsubscribe(subscription); }

    // Returns a fresh value that a test may alter, for instance by clearing the key or lowering
    // the size limit, before it builds the plug-in. Passing false leaves the installed copy unset.
    UpdaterOptions options(bool installed = true) {
        UpdaterOptions options;
        options.settings = {server->origin() + "/updates/latest.json", release.pubkey};
        options.running_version = "0.13.7";
        if (installed) {
            options.installed = InstalledCopy{root, "0.13.7"};
        }
        return options;
    }

    // A package of `version` signed by `key`, served as `name`, and a manifest naming it.
    void publish(const std::string& manifest_version, const std::string& package_version,
                 const ReleaseKey& key, nlohmann::json serving = nlohmann::json::object()) {
        // The manifest's version and the package's version are separate arguments, so a manifest
        // can promise 0.13.8 while the zip holds 0.12.0.
        const auto zip = folder.path() / ("package-" + package_version + ".zip");
        write_zip(zip, package_entries(package_version));
        // The signature covers the finished zip, so the file has to be written first.
        const auto signature = sign_file(key, zip);
        // The caller's object already carries delivery settings such as chunked, cutAfterBytes or
        // delayMs; only the file path is added here.
        serving["file"] = zip.string();
        nlohmann::ordered_json body{
            {"manifest",
             {{"version", manifest_version},
              {"notes", "Faster"},
              {"pub_date", "2026-12-01T00:00:00Z"},
              {"platforms",
               {{"linux-x86_64",
                 {{"url", server->origin() + "/updates/packages/p.zip"},
                  {"signature", util::encode_base64(signature)}}}}}}},
            {"packages", {{"p.zip", serving}}}};
        ASSERT_TRUE(server->updates().set(body));
    }

    CommandResult check(UpdaterPlugin& plugin) {
        Answer answer;
        EXPECT_TRUE(plugin.invoke("check", nlohmann::json::object(), answer.responder()));
        return answer.wait();
    }

    // Needs the rid from an earlier check, which is how the command knows the release to install.
    CommandResult install(UpdaterPlugin& plugin, std::uint64_t rid) {
        Answer answer;
        EXPECT_TRUE(plugin.invoke("download_and_install", {{"rid", rid}, {"onEvent", {{"__channel", 7}}}},
                                  answer.responder()));
        return answer.wait();
    }

    // Reads the link's own text without following it, so the expected value is the relative path,
    // such as versions/0.13.8.
    std::string current() const { return fs::read_symlink(root / "current").string(); }
    // Also counts anything a download or unpacking leaves behind, which is how the tests notice
    // leftovers.
    std::size_t entries_in_versions() const { return zorvane::testing::entries_in(root / "versions"); }
};

TEST(UpdaterPlugin, ACopyThatIsNotInstalledNeverAsks) {
    UpdaterFixture fixture;
    // A newer version is on offer, so a null answer can only come from the missing installed copy.
    fixture.publish("0.13.8", "0.13.8", fixture.release);
    UpdaterPlugin plugin(fixture.options(false), fixture.hub, fixture.handles);
    const auto answer = fixture.check(plugin);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(fixture.server->request_count("update-manifest"), 0U);
}

TEST(UpdaterPlugin, AManifestNestedTooDeepFailsTheCheckOnly) {
    UpdaterFixture fixture;
    constexpr std::size_t levels = 400'000;
    // The brackets balance, so the text is well-formed JSON and its depth is the only ground for
    // refusal: 400,000 arrays inside one object against a limit of 128. A parser that recursed
    // once per level could run out of stack here.
    const auto deep = R"({"version":"0.13.8","notes":)" + std::string(levels, '[') +
                      std::string(levels, ']') + "}";
    ASSERT_TRUE(fixture.server->updates().set({{"manifestText", deep}}));
    UpdaterPlugin plugin(fixture.options(), fixture.hub, fixture.handles);
    const auto answer = fixture.check(plugin);
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().find("nested deeper than 128 levels"), std::string::npos)
        << answer.error();
}

TEST(UpdaterPlugin, ABuildWithoutAReleaseKeyOffersNothingAndAsksNothing) {
    UpdaterFixture fixture;
    fixture.publish("0.13.8", "0.13.8", fixture.release);
    auto options = fixture.options();
    // The installed copy and the newer manifest stay in place, so the empty key alone decides.
    // Unlike a copy that is not installed, which gets null, this one gets an error.
    options.settings.pubkey.clear();
    UpdaterPlugin plugin(options, fixture.hub, fixture.handles);
    const auto answer = fixture.check(plugin);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), no_release_key_message);
    EXPECT_EQ(fixture.server->request_count("update-manifest"), 0U);
}

TEST(UpdaterPlugin, OffersOnlyANewerVersion) {
    UpdaterFixture fixture;
    UpdaterPlugin plugin(fixture.options(), fixture.hub, fixture.handles);
    EXPECT_FALSE(fixture.check(plugin));  // 404 until a manifest is set
    // The same version, a pre-release that sorts before 0.13.7, and an older one whose last number
    // is higher: 0.12.9 loses on 12 against 13 although 9 is more than 7.
    for (const std::string same_or_older : {"0.13.7", "0.13.7-rc.1", "0.12.9"}) {
        fixture.publish(same_or_older, same_or_older, fixture.release);
        const auto answer = fixture.check(plugin);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_TRUE(answer->is_null()) << same_or_older;
    }
    fixture.publish("0.13.8", "0.13.8", fixture.release);
    const auto answer = fixture.check(plugin);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->at("currentVersion"), "0.13.7");
    EXPECT_EQ(answer->at("version"), "0.13.8");
    EXPECT_EQ(answer->at("date"), "2026-12-01T00:00:00Z");
    EXPECT_EQ(answer->at("body"), "Faster");
    EXPECT_EQ(answer->at("rawJson").at("version"), "0.13.8");
    const auto rid = answer->at("rid").get<std::uint64_t>();
    EXPECT_TRUE(fixture.handles.get(rid));

    // Both plug-ins share the fixture's handles, so closing the rid through this one removes the
    // release that the updater's check stored.
    ResourcesPlugin resources(fixture.handles);
    EXPECT_TRUE(call(resources, "close", {{"rid", rid}}));
    EXPECT_FALSE(fixture.handles.get(rid));
    for (const char* command : {"download", "install"}) {
        const auto refused = call(plugin, command, nlohmann::json::object());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "not supported");
    }
}

TEST(UpdaterPlugin, InstallsAGoodPackageTellingItsProgress) {
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "with a length");
        UpdaterFixture fixture;
        fixture.publish("0.13.8", "0.13.8", fixture.release, {{"chunked", chunked}});
        UpdaterPlugin plugin(fixture.options(), fixture.hub, fixture.handles);
        const auto release = fixture.check(plugin);
        // A check can succeed with null, meaning no update, so the answer must also be an object
        // before its rid is read.
        ASSERT_TRUE(release && release->is_object());
        const auto installed = fixture.install(plugin, release->at("rid").get<std::uint64_t>());
        ASSERT_TRUE(installed) << installed.error();
        EXPECT_TRUE(installed->is_null());
        EXPECT_EQ(fixture.current(), "versions/0.13.8");

        const auto size = fs::file_size(fixture.folder.path() / "package-0.13.8.zip");
        // Started, at least one Progress and Finished. This also keeps front, back and the loop
        // below within bounds.
        ASSERT_GE(fixture.events.size(), 3U);
        EXPECT_EQ(fixture.events.front().at("event"), "Started");
        // A chunked response declares no length, so Started must leave contentLength out instead
        // of giving a made-up figure.
        EXPECT_EQ(fixture.events.front().at("data").contains("contentLength"), !chunked);
        if (!chunked) {
            EXPECT_EQ(fixture.events.front().at("data").at("contentLength"), size);
        }
        EXPECT_EQ(fixture.events.back(), (nlohmann::json{{"event", "Finished"}}));
        std::uint64_t told = 0;
        // Skips the first and last events: of five, it visits 1, 2 and 3. Each chunkLength is the
        // size of one piece, not a running total, so their sum must equal the zip's size.
        for (std::size_t index = 1; index + 1 < fixture.events.size(); ++index) {
            EXPECT_EQ(fixture.events[index].at("event"), "Progress");
            told += fixture.events[index].at("data").at("chunkLength").get<std::uint64_t>();
        }
        EXPECT_EQ(told, size);
        // Only the two versions remain: no download, no unpacked folder.
        EXPECT_EQ(fixture.entries_in_versions(), 2U);
    }
}

TEST(UpdaterPlugin, RefusalsLeaveTheCopyAsItWas) {
    struct Case {
        const char* name;
        std::string manifest_version;
        std::string package_version;
        bool other_key;
        nlohmann::json serving;
        // 0 keeps the default limit; other values replace it.
        std::uint64_t max_bytes;
        // A fragment looked for inside the message, not the whole message.
        const char* error;
    };
    // Each row breaks one thing. The 0.12.0 package carries a good signature from the right key,
    // so only the version inside it gives it away. The cut and oversized downloads run with and
    // without a declared length, because a chunked one offers no total to compare with beforehand.
    const Case cases[] = {
        {"another key", "0.13.8", "0.13.8", true, {{"chunked", true}}, 0, "signed with another key"},
        {"an old package under a new manifest", "0.13.8", "0.12.0", false, {}, 0,
         "the package is version 0.12.0, not 0.13.8"},
        {"a cut download", "0.13.8", "0.13.8", false, {{"cutAfterBytes", 100}}, 0, "the download failed"},
        {"a cut chunked download", "0.13.8", "0.13.8", false, {{"chunked", true}, {"cutAfterBytes", 100}}, 0,
         "the download failed"},
        {"too large", "0.13.8", "0.13.8", false, {}, 200, "larger than 200 bytes"},
        {"too large, chunked", "0.13.8", "0.13.8", false, {{"chunked", true}}, 200, "larger than 200 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterFixture fixture;
        fixture.publish(c.manifest_version, c.package_version, c.other_key ? fixture.other : fixture.release,
                        c.serving);
        auto options = fixture.options();
        if (c.max_bytes > 0) {
            options.download.max_bytes = c.max_bytes;
        }
        UpdaterPlugin plugin(options, fixture.hub, fixture.handles);
        const auto release = fixture.check(plugin);
        // The check succeeds in every row: the faults lie in the package or its delivery and come
        // to light only on installing.
        ASSERT_TRUE(release && release->is_object());
        const auto refused = fixture.install(plugin, release->at("rid").get<std::uint64_t>());
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().find(c.error), std::string::npos) << refused.error();
        EXPECT_EQ(fixture.current(), "versions/0.13.7");
        EXPECT_EQ(fixture.entries_in_versions(), 1U);
    }
}

TEST(UpdaterPlugin, OneDownloadAtATime) {
    UpdaterFixture fixture;
    // The delay keeps the first download busy long enough for the second request to meet it.
    fixture.publish("0.13.8", "0.13.8", fixture.release, {{"chunked", true}, {"delayMs", 300}});
    UpdaterPlugin plugin(fixture.options(), fixture.hub, fixture.handles);
    const auto release = fixture.check(plugin);
    ASSERT_TRUE(release && release->is_object());
    const auto rid = release->at("rid").get<std::uint64_t>();
    Answer first;
    ASSERT_TRUE(plugin.invoke("download_and_install", {{"rid", rid}, {"onEvent", {{"__channel", 1}}}},
                              first.responder()));
    const auto second = fixture.install(plugin, rid);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "an update is already being installed");
    // Another program is refused by the copy's lock while the download runs.
    for (int waited = 0; waited < 500; ++waited) {
        const std::lock_guard guard(fixture.events_lock);
        // The first event shows that the download is under way, so the lock is tried only after
        // it. The wait gives up after 500 rounds of 10 ms, about five seconds.
        if (!fixture.events.empty()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
        auto lock = UpdateLock::acquire(fixture.root);
        EXPECT_FALSE(lock);
    }
    // The two refused attempts must not disturb the running installation, which still has to
    // finish and switch the link.
    const auto done = first.wait();
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(fixture.current(), "versions/0.13.8");
}

}  // namespace
}  // namespace zorvane::platform
