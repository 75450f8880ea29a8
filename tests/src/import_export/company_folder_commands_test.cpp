// The company-folder commands through the runner the command line uses, and which folders
// the page may name.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/platform/path_grants.h"
#include "tests/support/command_fixture.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::import_export {
namespace {

namespace fs = std::filesystem;

// Runs the company-folder commands by name with JSON text as arguments and compares the reply,
// which is a JSON object or a line starting with "error: ". The first tests leave the context's
// grants alone and look at what the commands answer; the last one puts a PathGrants there and
// shows a folder becoming usable by being granted, saved in the page's settings or answered by
// detection. The folders are real ones below temporary roots, and the variables that detection
// could read are replaced while a test runs, so the replies do not depend on the machine.
const std::string not_chosen = "error: this path was not chosen in this session";

// Sets an environment variable (or removes it, for nothing) for one test and puts the old
// value back afterwards.
class ScopedVariable {
  public:
    // The old value is copied into a string before set() runs, because the pointer from getenv may
    // stop being valid at the next setenv or unsetenv. A variable that was not set leaves old_
    // empty, so the destructor removes it again.
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        set(value);
    }
    // A second object with the same old value would restore it twice, perhaps over a value set in
    // between.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable() { set(old_); }

  private:
    // Empty text and no value are different here: an empty string is still set, and only nullopt
    // removes the variable. The 1 passed to setenv lets it replace an existing value.
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Googletest builds a new fixture object for each test, so what one test writes below `files` is
// not seen by the next.
class CompanyFolderCommands : public testing::CommandFixture {
  protected:
    // A company folder of version `version` (COMPANY 3 bytes, MANAGER 5, TRANMGR 7, the
    // control file 11).
    static fs::path make_company(const fs::path& folder, const std::string& version) {
        // Missing parents are made too, so a test can ask for Data/10000 without creating Data
        // first.
        fs::create_directories(folder);
        testing::write_file(folder / ("COMPANY." + version), "abc");
        testing::write_file(folder / ("MANAGER." + version), "12345");
        testing::write_file(folder / ("TRANMGR." + version), "1234567");
        testing::write_file(folder / "0001.TSF", "control-tsf");
        return folder;
    }

    // The JSON writer escapes control characters, so a path holding a tab or a NUL still reaches
    // the command whole.
    static std::string arguments(const nlohmann::json& object) { return object.dump(); }

    testing::TempFolder files;
};

TEST_F(CompanyFolderCommands, InspectAFolder) {
    const auto company = make_company(files / "10000", "900");
    // The byte size is 3 + 5 + 7 + 11 = 26 over four files, and the company number is the folder's
    // own name.
    EXPECT_EQ(call("inspect_tally_folder", arguments({{"sourcePath", company.string()}})),
              R"({"isTallyFolder":true,"version":"900","sourceCompanyNumber":"10000","fileCount":4,"byteSize":26,"warnings":[]})");
    EXPECT_EQ(call("inspect_tally_folder", arguments({{"sourcePath", "  "}})),
              "error: source_path is required");
    EXPECT_EQ(call("inspect_tally_folder", arguments({{"sourcePath", (files / "none").string()}})),
              "error: path does not exist: " + (files / "none").string());
    // The count and character form is needed: appending the literal "\0" would add nothing,
    // because a C string ends at its first NUL.
    EXPECT_EQ(call("inspect_tally_folder", arguments({{"sourcePath", company.string() + std::string(1, '\0')}})),
              "error: a path cannot hold a NUL character");
    // An absent key is an invalid argument named sourcePath, whereas a blank value above is
    // refused under the name source_path.
    EXPECT_EQ(call("inspect_tally_folder", "{}"),
              "error: invalid args `sourcePath` for command `inspect_tally_folder`: command "
              "inspect_tally_folder missing required key sourcePath");
}

TEST_F(CompanyFolderCommands, ValidateADataFolder) {
    const auto data = files / "Data";
    make_company(data / "10000", "900");
    make_company(data / "10001", "1800");
    fs::create_directories(data / "10002");
    // Versions are compared as numbers: 1800 wins over 900, although "900" sorts after "1800" as
    // text. The empty 10002 does no harm.
    EXPECT_EQ(call("validate_tally_data_dir", arguments({{"dataDir", data.string()}})),
              R"({"exists":true,"isDirectory":true,"writable":true,"looksLikeDataDir":true,"maxDataVersion":"1800","warnings":[]})");
    EXPECT_EQ(call("validate_tally_data_dir", arguments({{"dataDir", "\t"}})), "error: data_dir is required");
}

TEST_F(CompanyFolderCommands, InstallAFolder) {
    const auto source = make_company(files / "sources" / "Acme", "900");
    const auto data = files / "Data";
    make_company(data / "10000", "900");
    // The blanks round the Data folder are gone from the target path in the reply. "Acme" is no
    // number and 10000 is taken, so the company becomes 10001.
    EXPECT_EQ(call("install_company_folder",
                   arguments({{"sourcePath", source.string()}, {"dataDir", " " + data.string() + " "}})),
              R"({"newNumber":"10001","targetPath":")" + (data / "10001").string() +
                  R"(","version":"900","sourceCompanyNumber":"Acme","warnings":["Folder name is not numeric; it )"
                  R"(will be renumbered when installed.","Open the company in Tally after install: Alt+F3 → )"
                  R"(Select Company. Prefer Select Company / avoid mid-write while copying."]})");
    EXPECT_EQ(testing::read_file(data / "10001" / "MANAGER.900"), "12345");
    EXPECT_EQ(call("install_company_folder", arguments({{"sourcePath", source.string()}})),
              "error: invalid args `dataDir` for command `install_company_folder`: command "
              "install_company_folder missing required key dataDir");
}

TEST_F(CompanyFolderCommands, DetectWithTheProcessEnvironment) {
    testing::TempFolder home;
    // With an empty home and the other variables removed, the first detection has nothing to find
    // and answers null with a hint, not an error.
    const ScopedVariable home_variable("HOME", home.path().string());
    const ScopedVariable profile("USERPROFILE", std::nullopt);
    const ScopedVariable program_files("ProgramFiles", std::nullopt);
    const ScopedVariable public_folder("PUBLIC", std::nullopt);
    const ScopedVariable wine_prefix("WINEPREFIX", std::nullopt);
    EXPECT_EQ(call("detect_tally_data_dir"),
              R"({"path":null,"source":null,"warnings":["Could not auto-detect a Tally Data folder. )"
              R"(Browse to the folder that contains numbered company directories (e.g. 10000)."]})");

    const auto drive = home / ".wine" / "drive_c";
    const auto data = drive / "users" / "Public" / "TallyPrime" / "Data";
    fs::create_directories(data);
    fs::create_directories(drive / "TallyPrime");
    // The ini value has blanks round it, a C: drive path and a lower-case "data", while the folder
    // on disk is "Data". The reply must give the real folder below drive_c, so the value is
    // trimmed and matched without regard to case.
    testing::write_file(drive / "TallyPrime" / "tally.ini",
                        "[Tally.INI]\r\nData = \" C:\\Users\\Public\\TallyPrime\\data \"\r\n");
    // The last raw string needs the delimiter x because its text contains a closing bracket
    // followed by a quote, which would end a plain one.
    EXPECT_EQ(call("detect_tally_data_dir"),
              R"({"path":")" + data.string() + R"(","source":"tally.ini ()" +
                  (drive / "TallyPrime" / "tally.ini").string() + R"x()","warnings":[]})x");
}

TEST_F(CompanyFolderCommands, ThePageNamesOnlyFoldersItMayUse) {
    const auto chosen_source = make_company(files / "chosen" / "10005", "900");
    const auto other_source = make_company(files / "other" / "10006", "900");
    const auto data = files / "Data";
    const auto saved = files / "SavedData";
    fs::create_directories(data);
    fs::create_directories(saved);
    platform::PathGrants grants;
    // The grant is for the parent folder, and the company folder 10005 below it is covered by it.
    grants.grant_folder(files / "chosen");
    context->grants = &grants;

    EXPECT_TRUE(call("inspect_tally_folder", arguments({{"sourcePath", chosen_source.string()}})).starts_with("{"));
    EXPECT_EQ(call("inspect_tally_folder", arguments({{"sourcePath", other_source.string()}})), not_chosen);
    // A blank path is the operation's own refusal.
    EXPECT_EQ(call("inspect_tally_folder", arguments({{"sourcePath", " "}})), "error: source_path is required");

    // A Data folder neither chosen, detected nor saved.
    EXPECT_EQ(call("validate_tally_data_dir", arguments({{"dataDir", data.string()}})), not_chosen);
    // The source is granted here, so the refusal comes from the Data folder alone.
    EXPECT_EQ(call("install_company_folder",
                   arguments({{"sourcePath", chosen_source.string()}, {"dataDir", data.string()}})),
              not_chosen);
    EXPECT_EQ(call("install_company_folder",
                   arguments({{"sourcePath", other_source.string()}, {"dataDir", saved.string()}})),
              not_chosen);
    // A refused installation must not have written anything into the folder it was refused.
    EXPECT_TRUE(fs::is_empty(data));

    // The one saved in the page's settings, written with a trailing separator.
    context->read_page_setting = [&saved](const std::string& key) -> std::optional<nlohmann::json> {
        if (key != "settings") {
            return std::nullopt;
        }
        // The blanks and the slash have to be dropped before comparing, since the requests below
        // name the folder without them.
        return nlohmann::json{{"tallyDataFolder", " " + saved.string() + "/ "}};
    };
    EXPECT_TRUE(call("validate_tally_data_dir", arguments({{"dataDir", saved.string()}})).starts_with("{"));
    // The saved setting opens that one folder and no other.
    EXPECT_EQ(call("validate_tally_data_dir", arguments({{"dataDir", data.string()}})), not_chosen);

    // One that detection answered in this run.
    testing::TempFolder home;
    const ScopedVariable home_variable("HOME", home.path().string());
    const ScopedVariable wine_prefix("WINEPREFIX", std::nullopt);
    const auto detected = home / ".wine/drive_c/users/Public/TallyPrime/data";
    fs::create_directories(detected / "10000");
    // The folder already exists where detection will find it, but it stays refused until detection
    // has really answered it.
    EXPECT_EQ(call("validate_tally_data_dir", arguments({{"dataDir", detected.string()}})), not_chosen);
    EXPECT_TRUE(call("detect_tally_data_dir").starts_with(R"({"path":")" + detected.string()));
    EXPECT_TRUE(call("validate_tally_data_dir", arguments({{"dataDir", detected.string()}})).starts_with("{"));
    // 10005 is free and the Data folder holds just 10000, so the company keeps its own number.
    EXPECT_EQ(call("install_company_folder",
                   arguments({{"sourcePath", chosen_source.string()}, {"dataDir", detected.string()}})),
              R"({"newNumber":"10005","targetPath":")" + (detected / "10005").string() +
                  R"(","version":"900","sourceCompanyNumber":"10005","warnings":["Open the company in Tally )"
                  R"(after install: Alt+F3 → Select Company. Prefer Select Company / avoid mid-write while copying."]})");

    // A folder the user chose.
    grants.grant_folder(data);
    EXPECT_TRUE(call("validate_tally_data_dir", arguments({{"dataDir", data.string()}})).starts_with("{"));
    // `grants` is a local object and the context outlives it, so the pointer is cleared before the
    // test returns. A failed EXPECT does not end the test, so this line is still reached.
    context->grants = nullptr;
}

}  // namespace
}  // namespace zorvane::import_export
