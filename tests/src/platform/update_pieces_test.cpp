// The self-update's pieces: minisign signatures made by minisign itself, version
// precedence, the manifest, the update addresses and their overrides, the package's ZIP
// rules, and installs into a temporary installed copy.
#include <fstream>

#include <gtest/gtest.h>

#include "src/platform/minisign.h"
#include "src/platform/update_install.h"
#include "src/platform/update_package.h"
#include "src/platform/update_release.h"
#include "src/util/semantic_version.h"
#include "tests/src/platform/update_fixtures.h"
#include "tests/support/temp_folder.h"
#include "tests/support/unprivileged_child.h"

namespace zorvane::platform {
namespace {

using namespace testing;
using zorvane::testing::read_file;
using zorvane::testing::TempFolder;
using zorvane::testing::write_file;

// Turns success into an empty string, so that callers can search and print the outcome without
// calling error() on a result that holds none.
std::string error_of(const std::expected<void, std::string>& result) {
    return result ? std::string() : result.error();
}

// --- minisign -----------------------------------------------------------------------------

enum class Tamper { none, other_key, changed_byte, changed_comment, cut_file };

// One row of the table: how the file is signed, what is altered after signing, and a part of the
// error that must appear.
struct SignatureCase {
    const char* name;
    bool legacy;
    Tamper tamper;
    const char* error;  // empty: verifies
};

TEST(Minisign, VerifiesOnlyTheSignerFileAndCommentAsSigned) {
    const TempFolder folder;
    const auto release = make_release_key(folder.path(), "release");
    const auto other = make_release_key(folder.path(), "other");
    const auto key = read_minisign_public_key_base64(release.pubkey);
    ASSERT_TRUE(key) << key.error();
    // Base64 writes three bytes as four characters, so 152 characters stand for 112 to 114 bytes.
    // That is the whole public-key file with its comment line, not the key line alone.
    ASSERT_EQ(release.pubkey.size(), 152U);

    const SignatureCase cases[] = {
        {"hashed", false, Tamper::none, ""},
        {"legacy", true, Tamper::none, ""},
        {"another key", false, Tamper::other_key, "signed with another key"},
        {"changed byte", false, Tamper::changed_byte, "signature does not verify"},
        {"changed byte, legacy", true, Tamper::changed_byte, "signature does not verify"},
        {"changed trusted comment", false, Tamper::changed_comment, "trusted comment does not verify"},
        {"cut file", false, Tamper::cut_file, "signature does not verify"},
    };
    // The content is large and not uniform: index * 7 % 251 repeats only every 251 bytes, which
    // does not line up with power-of-two block sizes, so blocks read twice or in the wrong order
    // would change the result.
    std::string content(300000, '\0');
    for (std::size_t index = 0; index < content.size(); ++index) {
        content[index] = static_cast<char>(index * 7 % 251);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder.path() / "package.zip";
        // The previous case may have left a changed or shortened file, so each case starts by
        // writing the full content again.
        write_file(file, content);
        // Signing comes before any tampering, because a signature made afterwards would match the
        // altered file. The other-key case leaves the file alone and only signs with a key that
        // the verifier does not hold.
        auto signature_text = sign_file(c.tamper == Tamper::other_key ? other : release, file, c.legacy);
        if (c.tamper == Tamper::changed_byte) {
            auto changed = content;
            // Flipping the lowest bit is the smallest change possible: byte 1234 holds 1234 * 7 %
            // 251 = 104 and becomes 105.
            changed[1234] = static_cast<char>(changed[1234] ^ 1);
            write_file(file, changed);
        } else if (c.tamper == Tamper::cut_file) {
            write_file(file, content.substr(0, content.size() - 10));
        } else if (c.tamper == Tamper::changed_comment) {
            const auto at = signature_text.find("trusted comment: release");
            ASSERT_NE(at, std::string::npos);
            // The searched text is 24 characters long and its replacement has the same length, so
            // only one letter's case differs. The file's own signature still holds, and the
            // failure has to come from the separate signature over the comment.
            signature_text.replace(at, 24, "trusted comment: rElease");
        }
        const auto signature = read_minisign_signature(signature_text);
        // A tampered case must still parse. Its refusal then comes from the verification and not
        // from the reader.
        ASSERT_TRUE(signature) << signature.error();
        EXPECT_EQ(signature->prehashed, !c.legacy);
        // The file is verified once from disk and once from memory, and both ways must reach the
        // same verdict with the same error.
        const auto on_disk = verify_minisign_file(*key, *signature, file);
        const auto in_memory = verify_minisign(*key, *signature, read_file(file));
        if (std::string_view(c.error).empty()) {
            EXPECT_TRUE(on_disk) << on_disk.error();
            EXPECT_TRUE(in_memory) << in_memory.error();
        } else {
            EXPECT_NE(error_of(on_disk).find(c.error), std::string::npos) << error_of(on_disk);
            EXPECT_NE(error_of(in_memory).find(c.error), std::string::npos) << error_of(in_memory);
        }
    }
}

TEST(Minisign, RefusesTextsThatAreNotKeysOrSignatures) {
    // The texts fail at different stages: nothing at all, not Base64, Base64 without a key file
    // inside, and a proper two-line key file whose key line is far too short.
    for (const std::string& text : {std::string(), std::string("not base64!"), std::string("dW50cnVzdGVk"),
                                   util::encode_base64("untrusted comment: x\nRWQ=\n")}) {
        EXPECT_FALSE(read_minisign_public_key_base64(text)) << text;
    }
    // The second text has the right four lines, but each "AAAA" decodes to just three bytes, too
    // few for a signature.
    for (const std::string& text : {std::string(), std::string("untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n"),
                                   std::string("one line")}) {
        EXPECT_FALSE(read_minisign_signature(text)) << text;
    }
}

// --- versions, manifest, addresses ------------------------------------------------------

TEST(SemanticVersion, OrdersByPrecedence) {
    // Number parts compare as numbers, so 0.9.9 comes before 0.10.0 and beta.2 before beta.11. A
    // pre-release comes before its release, a longer list of identifiers after its own prefix, and
    // a numeric identifier before a word.
    const std::pair<const char*, const char*> ascending[] = {
        {"0.13.7", "0.13.8"},           {"0.13.8", "0.14.0"},         {"0.9.9", "0.10.0"},
        {"1.0.0-alpha", "1.0.0"},       {"1.0.0-alpha", "1.0.0-alpha.1"}, {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
        {"1.0.0-beta.2", "1.0.0-beta.11"}, {"1.0.0-rc.1", "1.0.0"},   {"0.13.7", "1.0.0"},
    };
    for (const auto& [low, high] : ascending) {
        const auto left = util::parse_semantic_version(low);
        const auto right = util::parse_semantic_version(high);
        ASSERT_TRUE(left && right) << low << " " << high;
        // Both directions are checked, since a comparison that always answered "less" would pass
        // the first line alone.
        EXPECT_TRUE(util::compare_precedence(*left, *right) < 0) << low << " < " << high;
        EXPECT_TRUE(util::compare_precedence(*right, *left) > 0) << high << " > " << low;
    }
    // Build metadata after the plus sign has no part in precedence, so the two versions are equal
    // although their texts differ.
    EXPECT_TRUE(util::compare_precedence(*util::parse_semantic_version("1.2.3+a"),
                                         *util::parse_semantic_version("1.2.3+b")) == 0);
}

// Only the version and the address vary between cases. In nlohmann::json a braced list of pairs
// that each start with a string becomes an object, which is how the nested platform entry is
// built.
nlohmann::json manifest_with(const std::string& version, const std::string& url) {
    return {{"version", version},
            {"notes", "Fixes"},
            {"pub_date", "2026-12-01T00:00:00Z"},
            {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", "c2ln"}}}}}};
}

TEST(UpdateManifest, ReadsThisMachinesPackageAndRefusesTheRest) {
    const auto good = read_update_manifest(manifest_with("0.13.8", "https://quenhall.com/p.zip").dump());
    ASSERT_TRUE(good) << good.error();
    EXPECT_EQ(good->version, "0.13.8");
    EXPECT_EQ(good->notes, "Fixes");
    EXPECT_EQ(good->pub_date, "2026-12-01T00:00:00Z");
    EXPECT_EQ(good->url, "https://quenhall.com/p.zip");
    // The signature is handed on as the manifest's own text, still encoded.
    EXPECT_EQ(good->signature, "c2ln");
    // Plain http is accepted here because the host is a loopback address; the same scheme with a
    // public host is refused below.
    EXPECT_TRUE(read_update_manifest(manifest_with("0.13.8", "http://127.0.0.1:9/p.zip").dump()));

    auto other_platform = manifest_with("0.13.8", "https://quenhall.com/p.zip");
    // The same package is filed under another platform's name. The right-hand side copies the old
    // entry before the assignment replaces "platforms", so the entry can be read from the object
    // being changed.
    other_platform["platforms"] = {{"windows-x86_64", other_platform["platforms"]["linux-x86_64"]}};
    // Each manifest breaks one rule, and the error must name it. An address with a user name
    // before the host is refused with the same "must be https" message as a wrong scheme.
    const std::pair<std::string, const char*> refused[] = {
        {"[1]", "not a JSON object"},
        {manifest_with("next", "https://quenhall.com/p.zip").dump(), "is not a version"},
        {manifest_with("0.13.8", "http://quenhall.com/p.zip").dump(), "must be https"},
        {manifest_with("0.13.8", "file:///etc/passwd").dump(), "must be https"},
        {manifest_with("0.13.8", "https://user@quenhall.com/p.zip").dump(), "must be https"},
        {other_platform.dump(), "no linux-x86_64 package"},
        {R"({"platforms":{}})", "has no \"version\""},
    };
    for (const auto& [text, error] : refused) {
        const auto read = read_update_manifest(text);
        ASSERT_FALSE(read) << text;
        EXPECT_NE(read.error().find(error), std::string::npos) << read.error();
    }
}

TEST(UpdaterSettings, OverridesAreCheckedAndNamed) {
    const TempFolder folder;
    const auto test_key = make_release_key(folder.path(), "test").pubkey;
    // Null pointers stand for variables that are not set, and the result is the built-in settings
    // that later cases are compared with.
    const auto built_in = updater_settings_from(nullptr, nullptr);
    ASSERT_TRUE(built_in);
    EXPECT_EQ(built_in->endpoint, "https://quenhall.com/updates/latest.json");
    // The key the build was given, or none (a build that names no key file).
    EXPECT_TRUE(built_in->pubkey.empty() || read_minisign_public_key_base64(built_in->pubkey));
    EXPECT_EQ(updater_plugin_settings(*built_in)["windows"]["installMode"], "passive");

    struct Case {
        const char* endpoint;
        const char* pubkey;
        const char* error;  // empty: accepted
    };
    const Case cases[] = {
        {"https://updates.example.org/latest.json", nullptr, ""},
        {"http://127.0.0.1:4000/updates/latest.json", test_key.c_str(), ""},
        {"http://localhost:4000/updates/latest.json", test_key.c_str(), ""},
        {"http://updates.example.org/latest.json", nullptr, "ZORVANE_UPDATE_ENDPOINT: "},
        {"https://updates.example.org", nullptr, "ZORVANE_UPDATE_ENDPOINT: "},
        {"ftp://127.0.0.1/latest.json", nullptr, "ZORVANE_UPDATE_ENDPOINT: "},
        {"https://updates.example.org/latest.json", test_key.c_str(),
         "ZORVANE_UPDATE_PUBKEY is honoured only with a loopback update endpoint"},
        {nullptr, test_key.c_str(), "ZORVANE_UPDATE_PUBKEY is honoured only"},
        {"http://127.0.0.1:4000/updates/latest.json", "bm90IGEga2V5", "ZORVANE_UPDATE_PUBKEY: "},
    };
    for (const auto& c : cases) {
        // The endpoint may be null, and a null pointer cannot be turned into trace text, so a
        // fixed label takes its place.
        SCOPED_TRACE(c.endpoint == nullptr ? "(no endpoint)" : c.endpoint);
        const auto settings = updater_settings_from(c.endpoint, c.pubkey);
        if (std::string_view(c.error).empty()) {
            ASSERT_TRUE(settings) << settings.error();
            // Accepted rows must give an endpoint, because a std::string cannot be compared with a
            // null pointer. The key may be null and then has to equal the built-in one.
            EXPECT_EQ(settings->endpoint, c.endpoint);
            EXPECT_EQ(settings->pubkey, c.pubkey == nullptr ? built_in->pubkey : c.pubkey);
        } else {
            ASSERT_FALSE(settings);
            EXPECT_TRUE(settings.error().starts_with(c.error)) << settings.error();
        }
    }
}

// --- the package --------------------------------------------------------------------------

TEST(UpdatePackage, TakesExactlyTheFourFilesAndNothingElse) {
    const TempFolder folder;
    const auto zip = folder.path() / "package.zip";
    write_zip(zip, package_entries("0.13.8"));
    const auto good = check_update_package(zip);
    ASSERT_TRUE(good) << good.error();
    EXPECT_EQ(good->version, "0.13.8");

    // The list is taken by value, so each refused package starts from its own complete set and
    // differs by the one extra entry.
    auto with = [](std::vector<ZipEntry> entries, ZipEntry extra) {
        entries.push_back(std::move(extra));
        return entries;
    };
    auto without_last = package_entries("0.13.8");
    without_last.pop_back();
    auto link_in_place = package_entries("0.13.8");
    // Entry 0 is VERSION, so this turns the "zorvane" program into a link. The set of names stays
    // complete, and only the kind of entry can cause the refusal.
    link_in_place[1].kind = ZipEntry::Kind::link;
    const std::pair<std::vector<ZipEntry>, const char*> refused[] = {
        {with(package_entries("0.13.8"), {"../x", "x"}), "a path outside its folder"},
        {with(package_entries("0.13.8"), {"notes.txt", "x"}), "an unexpected file"},
        {with(package_entries("0.13.8"), {"lib/", "", ZipEntry::Kind::folder}), "a folder"},
        {link_in_place, "a link"},
        {without_last, "must hold VERSION, zorvane, zorvane-window and zorvane-pdf"},
    };
    for (const auto& [entries, error] : refused) {
        // write_zip truncates an existing archive, so entries of the previous case do not carry
        // over.
        write_zip(zip, entries);
        const auto checked = check_update_package(zip);
        ASSERT_FALSE(checked) << error;
        EXPECT_NE(checked.error().find(error), std::string::npos) << checked.error();
    }
    write_file(zip, "not a zip");
    EXPECT_FALSE(check_update_package(zip));
}

// --- installing ---------------------------------------------------------------------------

struct InstalledFixture {
    // The members are initialised in this order, and both paths are built from the folder, so it
    // has to stay first. Its place also means it is destroyed last.
    TempFolder folder;
    fs::path root = folder.path() / "R";
    fs::path package = folder.path() / "package.zip";
    InstalledCopy copy;

    InstalledFixture() {
        fs::create_directories(root);
        const auto program = lay_out_installed_copy(root, "0.13.7");
        // The optional-like result is dereferenced unchecked, so the layout made just above must
        // be one that installed_copy_of recognises.
        copy = *installed_copy_of(program);
        write_zip(package, package_entries("0.13.8"));
    }
    // Reads the text of the link and not its resolved target, so the expected values are relative,
    // such as "versions/0.13.7".
    [[nodiscard]] std::string current() const { return fs::read_symlink(root / "current").string(); }
    [[nodiscard]] std::vector<std::string> versions() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root / "versions")) {
            names.push_back(entry.path().filename().string());
        }
        // A directory is listed in no fixed order, so the names are sorted to compare with a
        // literal list. Hidden names are included, which lets the tests notice leftovers.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST(UpdateInstall, SwitchesAllProgramsAtOnceAndClearsLeftovers) {
    InstalledFixture fixture;
    EXPECT_EQ(fixture.copy.root, fixture.root);
    EXPECT_EQ(fixture.copy.running_version, "0.13.7");
    // Three kinds of leftover are planted: an older version, an unpacking folder and a
    // half-written archive. All must be gone after the install.
    fs::create_directories(fixture.root / "versions" / "0.12.0");
    fs::create_directories(fixture.root / "versions" / ".incoming-0123456789abcdef");
    write_file(fixture.root / "versions" / ".incoming-fedcba9876543210.zip", "half");

    const auto installed = install_update(fixture.copy, fixture.package, "0.13.8");
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(fixture.current(), "versions/0.13.8");
    // The version the program was started from stays next to the new one; only the versions older
    // than that go.
    EXPECT_EQ(fixture.versions(), (std::vector<std::string>{"0.13.7", "0.13.8"}));
    for (const std::string name : {"zorvane", "zorvane-window", "zorvane-pdf"}) {
        const auto path = fixture.root / "current" / name;
        EXPECT_EQ(read_file(path), "#!/bin/sh\necho " + name + " 0.13.8\n");
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0755)) << name;
    }
    // write_zip marks VERSION as 0755 like the programs, so 0644 here shows that the installer
    // sets the modes itself and does not take them from the archive.
    EXPECT_EQ(fs::status(fixture.root / "current" / "VERSION").permissions() & fs::perms::all, fs::perms(0644));
    EXPECT_FALSE(fs::exists(fixture.root / "current.new"));
}

TEST(UpdateInstall, ACrashBeforeTheSwitchLeavesTheOldCopyWhole) {
    InstalledFixture fixture;
    // The hook runs just before the link is switched, and its false stops the install there, which
    // stands in for a crash at that moment.
    const auto stopped = install_update(fixture.copy, fixture.package, "0.13.8",
                                        {.before_switch = [] { return false; }});
    ASSERT_FALSE(stopped);
    EXPECT_EQ(fixture.current(), "versions/0.13.7");
    // The old fixture's script has only this one line, while a package's script also echoes its
    // version, so the content tells which copy is in use.
    EXPECT_EQ(read_file(fixture.root / "current" / "zorvane"), "#!/bin/sh\n");
    // The next install takes the half-done one's place.
    ASSERT_TRUE(install_update(fixture.copy, fixture.package, "0.13.8"));
    EXPECT_EQ(fixture.current(), "versions/0.13.8");
    EXPECT_EQ(fixture.versions(), (std::vector<std::string>{"0.13.7", "0.13.8"}));
}

TEST(UpdateInstall, AReadOnlyCopyIsLeftAsItWas) {
    InstalledFixture fixture;
    // The child runs without privileges and must be able to enter the folder and read the package.
    // Otherwise it would be refused for that reason, and the read-only installed copy would not be
    // tested.
    fs::permissions(fixture.folder.path(), fs::perms(0755));
    fs::permissions(fixture.package, fs::perms(0644));
    const auto before = fixture.versions();
    // Root is not held back by file modes, so the install runs in an unprivileged child process.
    // Only its text comes back, and for that reason success is written as a word too.
    const auto error = zorvane::testing::text_from_unprivileged_child([&] {
        const auto installed = install_update(fixture.copy, fixture.package, "0.13.8");
        return installed ? std::string("installed") : installed.error();
    });
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    EXPECT_EQ(fixture.current(), "versions/0.13.7");
    EXPECT_EQ(fixture.versions(), before);
}

TEST(UpdateInstall, OneInstallAtATime) {
    InstalledFixture fixture;
    auto first = UpdateLock::acquire(fixture.root);
    ASSERT_TRUE(first) << first.error();
    const auto second = UpdateLock::acquire(fixture.root);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "an update is already being installed");
    // Assigning an error destroys the lock that `first` holds, and that releases it, so the next
    // acquire succeeds.
    first = std::unexpected(std::string("released"));
    EXPECT_TRUE(UpdateLock::acquire(fixture.root));
}

TEST(UpdateInstall, RestartStartsTheCurrentCopyOnlyWhenInstalled) {
    InstalledFixture fixture;
    const auto window = fixture.root / "versions" / "0.13.7" / "zorvane-window";
    // The answer leads through "current" and not to the version folder that is running, so after
    // an update the restart starts the new version. The program's own file name is kept.
    EXPECT_EQ(restart_program_path(window), fixture.root / "current" / "zorvane-window");
    EXPECT_EQ(restart_program_path(fixture.root / "versions" / "0.13.7" / "zorvane"),
              fixture.root / "current" / "zorvane");

    // A build tree, a folder named "versions" without a current link, a hidden version.
    fs::create_directories(fixture.folder.path() / "other" / "versions" / "1.0.0");
    for (const auto& program : {fs::path("/work/build/release/zorvane"),
                                fixture.folder.path() / "other" / "versions" / "1.0.0" / "zorvane",
                                fixture.root / "versions" / ".incoming-1" / "zorvane"}) {
        // None of these belongs to an installed copy, so the path to restart is the program
        // itself, unchanged. A build tree must restart its own build and not look for a "current"
        // link.
        EXPECT_FALSE(installed_copy_of(program)) << program;
        EXPECT_EQ(restart_program_path(program), program);
    }
}

}  // namespace
}  // namespace zorvane::platform
