// Company folders on disk: what an inspection makes of a folder, what a Data folder check
// answers, which number a new company gets and what an installation leaves behind,
// including every way it can fail.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "records/reply_encoders.h"
#include "src/import_export/company_folder_inspection.h"
#include "src/import_export/company_install.h"
#include "src/import_export/tally_data_folder.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"
#include "tests/support/unprivileged_child.h"

namespace zorvane::import_export {
namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::pair<std::string, std::string>>;

// Builds folders on disk, calls the inspection, the Data folder check, the choice of number, the
// installation and the recursive copy directly, and compares what they answer. Small helpers turn
// a result or its failure into one string, so a single comparison covers both. Cases about
// permissions run in an unprivileged child process, since mode bits do not hold back root, and the
// child hands its answer back as text. The installation tests share a fixture with a source
// company and a Data folder, and after a failure they list the Data folder to see that no partial
// copy stayed behind.
const std::string alt_f3_note =
    "Open the company in Tally after install: Alt+F3 → Select Company. Prefer Select Company / "
    "avoid mid-write while copying.";
// Taken from the code under test, so the expectations follow its wording; the note above is
// spelled out in full.
const std::string not_numeric = std::string(name_not_numeric_warning);

// A folder holding `files` (name, content); made with its parents.
fs::path make_folder(const fs::path& folder, const Files& files) {
    // An existing folder is kept and the files are added to it. A test can therefore fill one
    // folder in two calls and decide which files are written first.
    fs::create_directories(folder);
    for (const auto& [name, content] : files) {
        testing::write_file(folder / name, content);
    }
    return folder;
}

// The four files of a company of data version `version` (COMPANY 3 bytes, MANAGER 5,
// TRANMGR 7, the control file 11: 26 bytes together).
Files company_files(const std::string& version) {
    // Only the three core files carry the version as their suffix; the control file has the same
    // name for each version.
    return {{"COMPANY." + version, "abc"},
            {"MANAGER." + version, "12345"},
            {"TRANMGR." + version, "1234567"},
            {"0001.TSF", "control-tsf"}};
}

// The inspection's JSON, or "error: " and its message.
std::string inspected(const std::string& path) {
    const auto inspection = inspect_company_folder(path);
    return inspection ? records::encode_reply(*inspection) : "error: " + inspection.error();
}

// Has the same form as inspected(). A missing folder still gives a JSON reply with its flags
// false, while a blank path or a folder that cannot be listed gives the "error: " form.
std::string checked(const std::string& data_dir) {
    const auto validation = check_tally_data_dir(data_dir);
    return validation ? records::encode_reply(*validation) : "error: " + validation.error();
}

// The installation's failure, or "installed".
std::string install_failure(const fs::path& source, const std::string& data_dir) {
    // The message comes back without the "error: " prefix that installed() in the fixture adds, so
    // expectations for the two differ by it.
    const auto result = install_company_data(source.string(), data_dir);
    return result ? std::string("installed") : result.error();
}

// Opens a test's folders to the unprivileged child: folders 0755, files 0644.
void open_to_everyone(const fs::path& folder) {
    ::chmod(folder.c_str(), 0755);
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // chmod follows links, so changing a link would change the mode of its target, which may
        // lie outside the test's folder.
        if (!entry.is_symlink()) {
            ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
        }
    }
}

// Hidden entries are listed as well, which is what lets the installation tests notice a leftover
// copy whose name starts with a dot.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // The order of a directory listing is not specified, so the names are sorted before they are
    // compared. Digits come before capitals: "0001.TSF" stands before "Backups".
    std::ranges::sort(names);
    return names;
}

// In each case the last part of the path is the name reported as the company number; the part
// before it only keeps the cases from sharing a folder.
TEST(InspectCompanyFolder, CompanyFoldersAndWhatIsOddAboutThem) {
    testing::TempFolder root;
    const auto complete =
        R"({"isTallyFolder":true,"version":"900","sourceCompanyNumber":"10000","fileCount":4,"byteSize":26,"warnings":[]})";
    const struct {
        std::string folder;
        Files files;
        std::string expected;
    } cases[] = {
        {"upper/10000", company_files("900"), complete},
        {"lower/10000",
         {{"company.900", "abc"}, {"manager.900", "12345"}, {"tranmgr.900", "1234567"}, {"0001.tsf", "control-tsf"}},
         complete},
        {"nocontrol/10000",
         {{"COMPANY.900", "abc"}, {"MANAGER.900", "12345"}, {"TRANMGR.900", "1234567"}},
         R"({"isTallyFolder":false,"version":"900","sourceCompanyNumber":"10000","fileCount":3,"byteSize":15,)"
         R"("warnings":["Core data files found but no .TSF control file."]})"},
        {"acme/Acme", company_files("900"),
         R"({"isTallyFolder":true,"version":"900","sourceCompanyNumber":"Acme","fileCount":4,"byteSize":26,)"
         R"("warnings":[")" + not_numeric + R"("]})"},
        {"unrelated/Acme", {{"notes.txt", "hello"}},
         R"({"isTallyFolder":false,"version":null,"sourceCompanyNumber":"Acme","fileCount":1,"byteSize":5,)"
         R"("warnings":[")" + not_numeric + R"("]})"},
        {"unrelated/10000", {{"notes.txt", "hello"}},
         R"({"isTallyFolder":false,"version":null,"sourceCompanyNumber":"10000","fileCount":1,"byteSize":5,)"
         R"("warnings":["Does not look like a Tally company data folder."]})"},
        {"empty/10000", {},
         R"({"isTallyFolder":false,"version":null,"sourceCompanyNumber":"10000","fileCount":0,"byteSize":0,)"
         R"("warnings":["Does not look like a Tally company data folder."]})"},
        // Two dots make neither a candidate nor a suffix; a name without a core file still
        // gives its suffix only when it is the only dot.
        {"backup/10000",
         {{"COMPANY.900", "abc"}, {"MANAGER.900", "12345"}, {"TRANMGR.900", "1234567"}, {"0001.TSF", "x"},
          {"COMPANY.900.BAK", "old"}},
         R"({"isTallyFolder":true,"version":"900","sourceCompanyNumber":"10000","fileCount":5,"byteSize":19,"warnings":[]})"},
    };
    // The sizes follow from the contents: without the control file 3 + 5 + 7 = 15, and with the
    // backup file 3 + 5 + 7 + 1 + 3 = 19. The same unrelated file gives a different warning by
    // folder name: "Acme" gets the one about the name, 10000 the one about not looking like
    // company data.
    for (const auto& test : cases) {
        const auto folder = make_folder(root / test.folder, test.files);
        EXPECT_EQ(inspected(folder.string()), test.expected) << test.folder;
    }
}

TEST(InspectCompanyFolder, MixedSuffixesAreListedInTheOrderFound) {
    testing::TempFolder root;
    // Which of two suffixes the listing gives first is the file system's business; both
    // orders are right as long as the warning follows the listing.
    const auto mixed = [](const std::string& first, const std::string& second) {
        return "Mixed data version suffixes present: " + first + ", " + second +
               ". Using core triplet version.";
    };
    // No suffix has all three core files here: 900 lacks TRANMGR and 901 has nothing else. So
    // there is no version, although a control file is present.
    const auto unmatched = inspect_company_folder(
        make_folder(root / "unmatched/10000",
                    {{"COMPANY.900", "a"}, {"MANAGER.900", "b"}, {"TRANMGR.901", "c"}, {"0001.TSF", "d"}})
            .string());
    // ASSERT ends the test at a failure, which matters because the next lines dereference the
    // result; the size is asserted below for the same reason, before the warnings are indexed.
    ASSERT_TRUE(unmatched.has_value());
    EXPECT_FALSE(unmatched->is_tally_folder);
    EXPECT_EQ(unmatched->version, std::nullopt);
    ASSERT_EQ(unmatched->warnings.size(), 2U);
    EXPECT_EQ(unmatched->warnings[0],
              "Found .TSF control files but missing Company/Manager/TranMgr core triplet.");
    EXPECT_TRUE(unmatched->warnings[1] == mixed("900", "901") || unmatched->warnings[1] == mixed("901", "900"))
        << unmatched->warnings[1];

    // A complete 1800 set wins over a stray COMPANY.900, whichever was written first.
    for (const auto& [name, stray_first] : {std::pair{"stray-first", true}, std::pair{"stray-last", false}}) {
        // The order of writing may influence the order of the listing, so the stray file is
        // written once before and once after the full set. The version must not depend on it.
        const auto folder = root / name / "10000";
        if (stray_first) {
            make_folder(folder, {{"COMPANY.900", "x"}});
        }
        make_folder(folder, company_files("1800"));
        if (!stray_first) {
            make_folder(folder, {{"COMPANY.900", "x"}});
        }
        const auto inspection = inspect_company_folder(folder.string());
        ASSERT_TRUE(inspection.has_value());
        // 900 has only its COMPANY file and is no complete set, so it causes the warning but does
        // not compete for the version.
        EXPECT_TRUE(inspection->is_tally_folder) << name;
        EXPECT_EQ(inspection->version, "1800") << name;
        ASSERT_EQ(inspection->warnings.size(), 1U) << name;
        EXPECT_TRUE(inspection->warnings[0] == mixed("900", "1800") ||
                    inspection->warnings[0] == mixed("1800", "900"))
            << inspection->warnings[0];
    }

    // LINKMGR.900 and ".900" give the suffix 900; 0900 is another one.
    const auto suffixes = inspect_company_folder(
        make_folder(root / "suffixes/10000", {{"LINKMGR.900", "a"}, {".900", "b"}, {"DATA.0900", "c"}}).string());
    ASSERT_TRUE(suffixes.has_value());
    // Three files but one warning with two suffixes: 900 is listed once though two names give it,
    // and 0900 stays apart because suffixes are compared as text.
    ASSERT_EQ(suffixes->warnings.size(), 1U);
    EXPECT_TRUE(suffixes->warnings[0] == mixed("900", "0900") || suffixes->warnings[0] == mixed("0900", "900"))
        << suffixes->warnings[0];
}

TEST(InspectCompanyFolder, OnlyRegularFilesAtTheTopLevelCount) {
    testing::TempFolder root;
    testing::TempFolder elsewhere;
    const auto folder = make_folder(root / "10000", company_files("900"));
    // This sub-folder holds a complete 1800 set. If it were looked into, the file count would rise
    // and a warning about mixed suffixes would appear.
    make_folder(folder / "backup", company_files("1800"));
    testing::write_file(elsewhere / "outside.TSF", "a long file outside the folder");
    fs::create_symlink(elsewhere / "outside.TSF", folder / "LINKED.TSF");
    fs::create_directory_symlink(elsewhere.path(), folder / "linked-folder");
    // Opening a FIFO for reading waits for a writer, so an inspection that opened each entry would
    // hang here. It has to go by the type of the entry.
    ASSERT_EQ(::mkfifo((folder / "PIPE.TSF").c_str(), 0600), 0);
    // A name that is not UTF-8 is counted and otherwise ignored.
    testing::write_file(folder / "\xFF.TSF", "12");
    // The four company files and the one with the unreadable name make 5 files and 26 + 2 = 28
    // bytes. The folders, the links and the FIFO add nothing.
    EXPECT_EQ(inspected(folder.string()),
              R"({"isTallyFolder":true,"version":"900","sourceCompanyNumber":"10000","fileCount":5,"byteSize":28,"warnings":[]})");

    // Without its control file, the links and the FIFO named *.TSF do not stand in for one.
    fs::remove(folder / "0001.TSF");
    // Removed as well, so that just the three core files remain to be counted: 3 + 5 + 7 = 15
    // bytes.
    fs::remove(folder / "\xFF.TSF");
    EXPECT_EQ(inspected(folder.string()),
              R"({"isTallyFolder":false,"version":"900","sourceCompanyNumber":"10000","fileCount":3,"byteSize":15,)"
              R"("warnings":["Core data files found but no .TSF control file."]})");
}

// Folders nested 64 deep are a company folder's business; one more level is refused before
// anything is copied (a tree thousands deep would take gigabytes and minutes to fail).
// Links are not followed, so a link back up the tree is no depth.
TEST(InspectCompanyFolder, FoldersNestedTooDeepAreRefused) {
    testing::TempFolder root;
    const auto folder = make_folder(root / "10000", company_files("900"));
    fs::path deepest = folder;
    // After 64 rounds `deepest` lies exactly 64 levels below the company folder, the last depth
    // that is accepted.
    for (int level = 0; level < 64; ++level) {
        deepest /= "d";
    }
    make_folder(deepest, {{"bottom.txt", "x"}});
    // Following this link would lead back to the top and down again without end.
    fs::create_directory_symlink(folder, deepest / "loop");
    const auto complete =
        R"({"isTallyFolder":true,"version":"900","sourceCompanyNumber":"10000","fileCount":4,"byteSize":26,"warnings":[]})";
    // The file at the bottom changes neither the count nor the size: the walk through the
    // sub-folders is for the depth only.
    EXPECT_EQ(inspected(folder.string()), complete);

    // This is level 65, the first one refused. The folder is empty, so the depth counts folders
    // and does not need a file in them.
    fs::create_directory(deepest / "one-more");
    EXPECT_EQ(inspected(folder.string()),
              "error: folder nests folders more than 64 levels deep: " + folder.string());
    testing::TempFolder data;
    const auto installed = install_company_data(folder.string(), data.path().string());
    ASSERT_FALSE(installed.has_value());
    // The installation passes on the inspection's message unchanged, and the Data folder stays
    // empty because the refusal comes before any copying.
    EXPECT_EQ(installed.error(), "folder nests folders more than 64 levels deep: " + folder.string());
    EXPECT_TRUE(fs::is_empty(data.path()));

    // The copy keeps to the same depth by itself.
    fs::remove(deepest / "loop");
    // The link had to go first, since a link stops a copy with an error of its own. The message
    // here names the folder that lies too deep, while the inspection names the top folder.
    const auto copied = copy_dir_recursive(folder, root / "copy");
    ASSERT_FALSE(copied.has_value());
    EXPECT_EQ(copied.error(),
              "folder nests folders more than 64 levels deep: " + (deepest / "one-more").string());
}

TEST(InspectCompanyFolder, PathsItRefusesOrTrims) {
    testing::TempFolder root;
    const auto folder = make_folder(root / "10000", company_files("900"));
    testing::write_file(root / "file", "x");
    const auto complete =
        R"({"isTallyFolder":true,"version":"900","sourceCompanyNumber":"10000","fileCount":4,"byteSize":26,"warnings":[]})";
    // U+3000 is the ideographic space, so trimming takes Unicode blanks as well as the ASCII ones.
    EXPECT_EQ(inspected(" \t\u3000\n"), "error: source_path is required");
    EXPECT_EQ(inspected(""), "error: source_path is required");
    EXPECT_EQ(inspected(" \t" + folder.string() + "\n"), complete);
    // The filename() of a path ending in a slash is empty, so the number 10000 must be found in
    // spite of the slash.
    EXPECT_EQ(inspected(folder.string() + "/"), complete);
    EXPECT_EQ(inspected((root / "missing").string()),
              "error: path does not exist: " + (root / "missing").string());
    // The message shows the path after trimming, without the blanks that were passed.
    EXPECT_EQ(inspected(" " + (root / "file").string() + " "),
              "error: path is not a directory: " + (root / "file").string());

    // A link to a company folder counts as the folder; its name is the link's.
    fs::create_directory_symlink(folder, root / "10001");
    EXPECT_EQ(inspected((root / "10001").string()),
              R"({"isTallyFolder":true,"version":"900","sourceCompanyNumber":"10001","fileCount":4,"byteSize":26,"warnings":[]})");

    // The root has no own name.
    const auto top = inspect_company_folder("/");
    ASSERT_TRUE(top.has_value());
    // No name is reported as no number at all, not as an empty text. What else lies in the
    // machine's root is unknown, so only the first warning is compared.
    EXPECT_EQ(top->source_company_number, std::nullopt);
    ASSERT_FALSE(top->warnings.empty());
    EXPECT_EQ(top->warnings[0], not_numeric);

    // A folder that may not be read.
    const auto locked = make_folder(root / "locked", {});
    ::chmod(locked.c_str(), 0);
    ::chmod(root.path().c_str(), 0755);
    // The parent folder is set to 0755 so that the child can reach `locked` and fails on that
    // folder itself, not on the way to it. Run as root, the inspection would simply read it.
    const auto locked_answer = testing::text_from_unprivileged_child([&locked] { return inspected(locked.string()); });
    EXPECT_EQ(locked_answer, "error: failed to read directory: Permission denied (os error 13)");
}

TEST(DataVersionNumber, DigitsBeyond32BitsReadAsZero) {
    EXPECT_EQ(data_version_number("900"), 900U);
    // Leading zeros do not count, so 0900 and 900 are the same number although they are different
    // suffixes.
    EXPECT_EQ(data_version_number("0900"), 900U);
    // 4294967295 is 2^32 - 1, the last value that fits; the next one reads as 0, as an empty text
    // does.
    EXPECT_EQ(data_version_number("4294967295"), 4294967295U);
    EXPECT_EQ(data_version_number("4294967296"), 0U);
    EXPECT_EQ(data_version_number(""), 0U);
}

// A Data folder with companies of versions 900 and 1800, a company folder without data and
// entries that are not company folders: ".10000", "10000a", a link "10004" to a company of
// version 2000, a file "10005" and a number too large for 64 bits.
fs::path make_data_folder(const fs::path& data, const fs::path& elsewhere) {
    make_folder(data / "10000", company_files("900"));
    make_folder(data / "10001", company_files("1800"));
    make_folder(data / "10002", {});
    // The entries that must be ignored carry versions 3000 and 2000, above the real 1800. If one
    // of them were taken for a company, the highest version would show it.
    make_folder(data / ".10000", company_files("3000"));
    make_folder(data / "10000a", company_files("3000"));
    // This is 2^64, one more than the largest unsigned 64-bit number.
    make_folder(data / "18446744073709551616", company_files("3000"));
    fs::create_directory_symlink(make_folder(elsewhere / "linked", company_files("2000")), data / "10004");
    testing::write_file(data / "10005", "not a folder");
    return data;
}

TEST(CheckTallyDataDir, FlagsAndWarnings) {
    testing::TempFolder root;
    testing::TempFolder elsewhere;
    EXPECT_EQ(checked(" \t "), "error: data_dir is required");
    // A missing path is an ordinary answer with a warning, not an error; so is a path that leads
    // to a file.
    EXPECT_EQ(checked((root / "missing").string()),
              R"({"exists":false,"isDirectory":false,"writable":false,"looksLikeDataDir":false,)"
              R"("maxDataVersion":null,"warnings":["Path does not exist."]})");
    testing::write_file(root / "file", "x");
    EXPECT_EQ(checked((root / "file").string()),
              R"({"exists":true,"isDirectory":false,"writable":false,"looksLikeDataDir":false,)"
              R"("maxDataVersion":null,"warnings":["Path is not a directory."]})");
    const auto empty = make_folder(root / "empty", {});
    // An empty folder is only doubtful: it is reported as writable and not as looking like a Data
    // folder, with a hint that it may still work.
    EXPECT_EQ(checked(" " + empty.string() + " "),
              R"({"exists":true,"isDirectory":true,"writable":true,"looksLikeDataDir":false,)"
              R"("maxDataVersion":null,"warnings":["No existing numeric company folders found. This may )"
              R"(still work if Tally uses this path as its Data directory."]})");
    EXPECT_TRUE(fs::is_empty(empty)) << "the write probe was left behind";

    const auto data = make_data_folder(root / "Data", elsewhere.path());
    // Listed before the check so that anything the check leaves in the folder shows up in the
    // comparison after it.
    const auto before = names_in(data);
    EXPECT_EQ(checked(data.string()),
              R"({"exists":true,"isDirectory":true,"writable":true,"looksLikeDataDir":true,)"
              R"("maxDataVersion":"1800","warnings":[]})");
    EXPECT_EQ(names_in(data), before);
    // 10000, 10001 and 10002 are the three. A company folder without data still takes up its
    // number.
    EXPECT_EQ(list_company_numbers(data).value().size(), 3U);

    // make_folder returns the company folder, so its parent is the Data folder to check. The
    // answer is "900" for the suffix 0900, since the version is given as a number.
    const auto leading_zero = make_folder(root / "zero/10000", company_files("0900")).parent_path();
    EXPECT_EQ(checked(leading_zero.string()),
              R"({"exists":true,"isDirectory":true,"writable":true,"looksLikeDataDir":true,)"
              R"("maxDataVersion":"900","warnings":[]})");

    // Only entries that are not company folders: not a Data folder.
    const auto others = root / "others";
    make_folder(others / ".10000", company_files("900"));
    make_folder(others / "10000a", {});
    // The link leads to a real company of version 900, yet it gives neither the flag nor a
    // version, because links are not counted as company folders.
    fs::create_directory_symlink(data / "10000", others / "10004");
    testing::write_file(others / "10005", "x");
    const auto other_check = check_tally_data_dir(others.string());
    ASSERT_TRUE(other_check.has_value());
    EXPECT_FALSE(other_check->looks_like_data_dir);
    EXPECT_EQ(other_check->max_data_version, std::nullopt);
}

TEST(CheckTallyDataDir, AReadOnlyFolderIsNotWritable) {
    testing::TempFolder with_companies;
    testing::TempFolder without;
    make_folder(with_companies / "10000", company_files("900"));
    open_to_everyone(with_companies.path());
    // 0555 leaves a folder readable and open to enter but not writable. It must be set after
    // open_to_everyone, which gives the same folder 0755.
    for (const auto* folder : {&with_companies, &without}) {
        ::chmod(folder->path().c_str(), 0555);
    }
    const auto with_answer = testing::text_from_unprivileged_child(
        [&with_companies] { return checked(with_companies.path().string()); });
    EXPECT_EQ(with_answer,
              R"({"exists":true,"isDirectory":true,"writable":false,"looksLikeDataDir":true,)"
              R"("maxDataVersion":"900","warnings":["Directory is not writable."]})");
    const auto without_answer =
        testing::text_from_unprivileged_child([&without] { return checked(without.path().string()); });
    // Both warnings appear when both apply, the one about missing company folders first.
    EXPECT_EQ(without_answer,
              R"({"exists":true,"isDirectory":true,"writable":false,"looksLikeDataDir":false,)"
              R"("maxDataVersion":null,"warnings":["No existing numeric company folders found. This may )"
              R"(still work if Tally uses this path as its Data directory.","Directory is not writable."]})");
}

TEST(CheckTallyDataDir, AFolderThatCannotBeListed) {
    testing::TempFolder root;
    // The mode 0333 set below allows writing and entering but not listing. The check then fails as
    // a whole and does not answer with a partial set of flags.
    const auto locked = make_folder(root / "locked", {});
    ::chmod(locked.c_str(), 0333);
    ::chmod(root.path().c_str(), 0755);
    EXPECT_EQ(testing::text_from_unprivileged_child([&locked] { return checked(locked.string()); }),
              "error: failed to read data dir: Permission denied (os error 13)");
}

TEST(ChooseCompanyNumber, OwnNumberOrOneAboveTheHighest) {
    testing::TempFolder root;
    // The company folders in these cases are created empty, so the choice rests on their names and
    // on the version passed in, not on data found in them.
    const struct {
        std::optional<std::string> source_name;
        std::string version;
        std::vector<std::string> company_folders;
        std::string expected;
    } cases[] = {
        {"10005", "900", {}, "10005"},
        {"10005", "900", {"10005", "10040"}, "10041"},
        {"10005", "1800", {"10040"}, "100000"},
        {"100005", "1800", {}, "100005"},
        {"Acme", "900", {}, "10000"},
        {"Acme", "1800", {"100020"}, "100021"},
        {std::nullopt, "900", {"10040"}, "10041"},
        {" 10005\t", "900", {}, "10005"},
        {"10005", "99999999999", {}, "10005"},
        {"Acme", "900", {"18446744073709551615"}, "18446744073709551616"},
    };
    int index = 0;
    // With 10005 and 10040 present, the company's own number is taken and the next is 10040 + 1 =
    // 10041. Version 1800 counts from 100000, so 10005 is not kept and 10040 does not matter: the
    // answer is 100000. With 100020 present it is 100021.
    for (const auto& test : cases) {
        // Each case gets a Data folder of its own, named 0, 1, 2 and so on, because the folders of
        // one case would change the number chosen in the next.
        const auto data = make_folder(root / std::to_string(index++), {});
        for (const auto& name : test.company_folders) {
            fs::create_directory(data / name);
        }
        // Version 99999999999 does not fit 32 bits and reads as 0, so it is numbered like an old
        // version and 10005 is kept. The last case adds one to 2^64 - 1 and must give
        // 18446744073709551616, not wrap round to 0.
        EXPECT_EQ(choose_company_number(data, test.source_name, test.version).value_or("failed"), test.expected)
            << test.source_name.value_or("(none)") << " " << test.version;
    }

    // Anything at the name, a dangling link included, makes the name taken.
    const auto data = make_folder(root / "taken", {});
    // exists() follows a link and says no for a dangling one, so the entry itself has to be looked
    // at. The link is no company folder either, so there is no highest number and the choice
    // starts at 10000.
    fs::create_symlink(root / "nowhere", data / "10005");
    EXPECT_EQ(choose_company_number(data, "10005", "900").value(), "10000");
}

// The source and the Data folder lie in two separate temporary roots, so neither is inside the
// other unless a test arranges it.
class InstallCompanyData : public ::testing::Test {
  protected:
    // The source company "Acme" (version 900, with a sub-folder) and a Data folder holding
    // company 10000.
    void SetUp() override {
        // "Acme" is not a number, so an installation has to pick one from what is in the Data
        // folder, here 10001 after 10000.
        source = make_folder(sources / "Acme", company_files("900"));
        make_folder(source / "Backups", {{"old.bak", "old data"}});
        data = make_folder(root / "Data", {});
        make_folder(data / "10000", company_files("900"));
    }

    // The hook is called with the target path once the copy is complete and before it is renamed.
    // By default it is empty and nothing happens at that point.
    std::string installed(const BeforeFinalRename& hook = {}) {
        const auto result = install_company_data(source.string(), data.string(), hook);
        return result ? records::encode_reply(*result) : "error: " + result.error();
    }

    testing::TempFolder sources;
    testing::TempFolder root;
    fs::path source;
    fs::path data;
};

TEST_F(InstallCompanyData, CopiesUnderTheNextNumber) {
    ::chmod((source / "MANAGER.900").c_str(), 0640);
    EXPECT_EQ(installed(), R"({"newNumber":"10001","targetPath":")" + (data / "10001").string() +
                               R"(","version":"900","sourceCompanyNumber":"Acme","warnings":[")" +
                               not_numeric + R"(",")" + alt_f3_note + R"("]})");
    // The list would also show the hidden copy that the installation works in, so this proves that
    // it was renamed and not left beside the result.
    EXPECT_EQ(names_in(data), (std::vector<std::string>{"10000", "10001"}));
    EXPECT_EQ(names_in(data / "10001"),
              (std::vector<std::string>{"0001.TSF", "Backups", "COMPANY.900", "MANAGER.900", "TRANMGR.900"}));
    EXPECT_EQ(testing::read_file(data / "10001" / "TRANMGR.900"), "1234567");
    EXPECT_EQ(testing::read_file(data / "10001" / "Backups" / "old.bak"), "old data");
    struct stat status {};
    ASSERT_EQ(::stat((data / "10001" / "MANAGER.900").c_str(), &status), 0);
    // The mask removes the file type bits. 0640 was set on the source because it differs from the
    // usual 0644 of a new file, so it can only come from copying the mode.
    EXPECT_EQ(status.st_mode & 0777, 0640U);
    // The source is untouched.
    EXPECT_EQ(names_in(source),
              (std::vector<std::string>{"0001.TSF", "Backups", "COMPANY.900", "MANAGER.900", "TRANMGR.900"}));
}

// An installation killed part-way (kill -9, in a child process, its copy made and not yet
// renamed) leaves its hidden copy; the next installation removes it, but a sweep never
// takes the copy of an installation still running.
TEST_F(InstallCompanyData, ACopyLeftByAKilledInstallationIsSweptNextTime) {
    // Two pipes keep the processes in step: over `copied` the child reports that its copy exists,
    // and `never` is one nobody writes to, so reading it holds the child at that point.
    int copied[2];
    int never[2];
    ASSERT_EQ(::pipe(copied), 0);
    ASSERT_EQ(::pipe(never), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child ends with _exit, so that if it ever got that far it would not run the parent's
    // clean-up or the rest of the tests.
    if (child == 0) {
        ::close(copied[0]);
        (void)install_company_data(source.string(), data.string(), [&](const fs::path&) {
            (void)!::write(copied[1], "c", 1);
            // The child still holds the writing end of this pipe itself, so its read cannot see an
            // end of file and blocks until the kill.
            char byte = 0;
            (void)!::read(never[0], &byte, 1);  // until killed
        });
        ::_exit(0);
    }
    ::close(copied[1]);
    char byte = 0;
    // The parent has closed its own writing end just above. If the child ended without reporting,
    // this read would return 0 and fail the test instead of waiting for ever.
    ASSERT_EQ(::read(copied[0], &byte, 1), 1);
    ::close(copied[0]);
    const auto copies = [&] {
        std::vector<std::string> found;
        for (const auto& name : names_in(data)) {
            if (name.starts_with(".Vorlan-import-")) {
                found.push_back(name);
            }
        }
        return found;
    };
    ASSERT_EQ(copies().size(), 1U);
    // The return value is the number of copies removed: none, because the child that made this one
    // is still alive.
    EXPECT_EQ(remove_abandoned_install_copies(data), 0U);
    EXPECT_EQ(copies().size(), 1U);

    // SIGKILL cannot be caught, so no clean-up code runs in the child and its copy stays on disk.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    // Waiting makes sure the child is really gone before the next installation; until then its
    // copy could still count as one in use.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    ::close(never[0]);
    ::close(never[1]);
    EXPECT_EQ(copies().size(), 1U);

    // This installation removes the old copy and makes its own. The new number is 10001, so the
    // hidden leftover did not take up a number.
    const auto result = install_company_data(source.string(), data.string());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->new_number, "10001");
    EXPECT_EQ(copies(), std::vector<std::string>{});
    EXPECT_EQ(names_in(data), (std::vector<std::string>{"10000", "10001"}));
}

TEST_F(InstallCompanyData, VersionNotes) {
    // 100500 lies in the range that version 1800 counts from and is free, so the company keeps it.
    // A numeric name also means no warning about the name.
    const auto newer_source = make_folder(sources / "100500", company_files("1800"));
    auto result = install_company_data(newer_source.string(), data.string());
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->new_number, "100500");
    // The Data folder's highest version is 900, below the 1800 being installed, so the note names
    // both versions.
    EXPECT_EQ(result->warnings,
              (std::vector<std::string>{
                  alt_f3_note,
                  "Folder is data version 1800, while existing companies in this Data directory are up "
                  "to .900. That is fine if TallyPrime is Release 3.0+ (it can open .1800 and migrate "
                  "older companies). If Tally is still Release 2.x, upgrade first or the company will "
                  "show as a bare Folder."}));

    const auto empty_data = make_folder(root / "EmptyData", {});
    result = install_company_data(newer_source.string(), empty_data.string());
    ASSERT_TRUE(result.has_value()) << result.error();
    // Without existing companies there is no version to compare with, so the note speaks only of
    // the release that 1800 needs.
    EXPECT_EQ(result->warnings,
              (std::vector<std::string>{alt_f3_note,
                                        "Folder is data version 1800 (TallyPrime 3.0+). Your Tally must "
                                        "be Release 3.0 or newer to open it."}));

    // An older company into a Data folder of newer ones needs no note.
    const auto newer_data = make_folder(root / "NewerData", {});
    make_folder(newer_data / "100000", company_files("1800"));
    result = install_company_data(source.string(), newer_data.string());
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->warnings, (std::vector<std::string>{not_numeric, alt_f3_note}));
}

TEST_F(InstallCompanyData, RefusalsBeforeAnythingIsWritten) {
    // The name is numeric and a control file is there, but MANAGER and TRANMGR are missing. An
    // inspection would still answer for this folder; an installation refuses it.
    const auto not_company = make_folder(sources / "10007", {{"COMPANY.900", "x"}, {"0001.TSF", "y"}});
    EXPECT_EQ(install_failure(not_company, data.string()),
              "source path is not a Tally company data folder (missing Company/Manager/TranMgr + .TSF).");
    EXPECT_EQ(install_failure((sources / "missing"), data.string()),
              "path does not exist: " + (sources / "missing").string());
    // A blank Data folder gets a message of its own here, not the "data_dir is required" of the
    // folder check.
    EXPECT_EQ(install_failure(source, " \t"),
              "Tally Data folder is not configured. Set it in Settings, or pass dataDir explicitly.");
    EXPECT_EQ(install_failure(source, (root / "nowhere").string()),
              "Tally Data folder does not exist or is not a directory: " + (root / "nowhere").string());
    testing::write_file(root / "file", "x");
    EXPECT_EQ(install_failure(source, (root / "file").string()),
              "Tally Data folder does not exist or is not a directory: " + (root / "file").string());

    // A file or a dangling link at the number that would be chosen.
    testing::write_file(data / "10001", "a file");
    // A file is not a company folder, so the highest number is still 10000 and 10001 is chosen.
    // The installation then refuses and does not move on to 10002.
    EXPECT_EQ(installed(), "error: refusing to overwrite existing company folder: " + (data / "10001").string());
    fs::remove(data / "10001");
    fs::create_symlink(root / "nowhere", data / "10001");
    EXPECT_EQ(installed(), "error: refusing to overwrite existing company folder: " + (data / "10001").string());
    EXPECT_EQ(names_in(data), (std::vector<std::string>{"10000", "10001"}));
    // Writing through the dangling link would have created its target, so the target must still be
    // missing.
    EXPECT_FALSE(fs::exists(root / "nowhere"));
}

TEST_F(InstallCompanyData, ADataFolderInsideTheSourceIsRefused) {
    // A copy into a folder inside its own source could come upon its own output while it walks the
    // tree.
    const auto inner = make_folder(source / "Backups" / "Data", {});
    EXPECT_EQ(install_failure(source, inner.string()),
              "Tally Data folder lies inside the source folder: " + inner.string());
    // The source folder itself counts as inside, too. The message repeats the path as it was
    // passed, with its slash.
    EXPECT_EQ(install_failure(source, source.string() + "/"),
              "Tally Data folder lies inside the source folder: " + source.string() + "/");
    // Through a link to the source, too.
    fs::create_directory_symlink(source, root / "acme-link");
    // The text of this path does not start with the source's path, so the comparison has to be
    // made on resolved paths; the message keeps the path through the link.
    EXPECT_EQ(install_failure(source, (root / "acme-link" / "Backups").string()),
              "Tally Data folder lies inside the source folder: " + (root / "acme-link" / "Backups").string());
    EXPECT_EQ(names_in(source / "Backups"), (std::vector<std::string>{"Data", "old.bak"}));
    EXPECT_TRUE(fs::is_empty(inner));
}

TEST_F(InstallCompanyData, LinksAndSpecialFilesInTheSourceStopTheCopy) {
    testing::TempFolder elsewhere;
    testing::write_file(elsewhere / "secret", "someone else's file");
    // Run after each refusal. A partial copy would show up here, since names_in lists hidden
    // entries as well.
    const auto expect_nothing_installed = [this] {
        EXPECT_EQ(names_in(data), (std::vector<std::string>{"10000"}));
    };

    fs::create_symlink(elsewhere / "secret", source / "Backups" / "linked.bak");
    // The inspection passes over links and FIFOs, so the source still counts as a company folder
    // and it is the copy that refuses them, wherever they lie in the tree.
    EXPECT_EQ(installed(), "error: failed to copy " + (source / "Backups" / "linked.bak").string() +
                               ": symbolic links are not copied");
    expect_nothing_installed();
    // Each obstacle is removed before the next is made, so that every refusal can only have the
    // cause under test.
    fs::remove(source / "Backups" / "linked.bak");

    fs::create_directory_symlink(elsewhere.path(), source / "linked-folder");
    EXPECT_EQ(installed(), "error: failed to copy " + (source / "linked-folder").string() +
                               ": symbolic links are not copied");
    expect_nothing_installed();
    fs::remove(source / "linked-folder");

    ASSERT_EQ(::mkfifo((source / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(installed(), "error: failed to copy " + (source / "pipe").string() +
                               ": not a regular file or folder");
    expect_nothing_installed();
}

TEST_F(InstallCompanyData, AnUnreadableFileStopsTheCopy) {
    // Both trees are opened first and the one file is locked afterwards; in the other order its
    // mode would be set back to 0644. The Data folder gets 0777 so that the child can create its
    // copy there.
    open_to_everyone(sources.path());
    open_to_everyone(root.path());
    ::chmod((source / "TRANMGR.900").c_str(), 0);
    ::chmod(data.c_str(), 0777);
    const auto answer = testing::text_from_unprivileged_child([this] { return installed(); });
    // The target in the message lies in the hidden copy, and the rest of that folder's name is
    // left open. So the text is compared from its start and from its end.
    EXPECT_TRUE(answer.starts_with("error: failed to copy " + (source / "TRANMGR.900").string() + " → " +
                                   data.string() + "/.Vorlan-import-"))
        << answer;
    EXPECT_TRUE(answer.ends_with("/TRANMGR.900: Permission denied (os error 13)")) << answer;
    EXPECT_EQ(names_in(data), (std::vector<std::string>{"10000"}));
}

TEST_F(InstallCompanyData, SomethingThatAppearsAtTheTargetIsNeverReplaced) {
    // The hook makes an empty folder at the target after the number was chosen and the copy made.
    // A plain rename() would silently replace an empty directory, so the last step has to be one
    // that fails when the target exists.
    const auto answer = installed([](const fs::path& target) { fs::create_directory(target); });
    EXPECT_EQ(answer, "error: failed to finalize company folder as " + (data / "10001").string() +
                          ": File exists (os error 17)");
    // 10001 is the hook's folder, still empty; the finished copy was removed after the failed
    // rename.
    EXPECT_EQ(names_in(data), (std::vector<std::string>{"10000", "10001"}));
    EXPECT_TRUE(fs::is_empty(data / "10001"));
}

TEST(CopyDirRecursive, CreatesTheDestinationOnlyWhereNothingIs) {
    testing::TempFolder root;
    const auto source = make_folder(root / "source", {{"a", "1"}});
    make_folder(source / "inner" / "deeper", {{"b", "22"}});
    const auto copy_failure = [](const fs::path& from, const fs::path& to) {
        const auto copied = copy_dir_recursive(from, to);
        return copied ? std::string("copied") : copied.error();
    };
    EXPECT_EQ(copy_failure(source, root / "copy"), "copied");
    EXPECT_EQ(testing::read_file(root / "copy" / "inner" / "deeper" / "b"), "22");
    // A second copy to the same place fails when creating the folder, so two trees are never
    // merged.
    EXPECT_EQ(copy_failure(source, root / "copy"),
              "failed to create " + (root / "copy").string() + ": File exists (os error 17)");
    // The destination is a new name, so this failure can only come from the missing source.
    EXPECT_EQ(copy_failure(root / "missing", root / "copy2"),
              "failed to read " + (root / "missing").string() + ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace zorvane::import_export
