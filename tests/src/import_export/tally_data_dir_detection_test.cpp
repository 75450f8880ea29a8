// Finding TallyPrime's Data folder: the Data line of tally.ini, where its value leads inside
// a Wine or CrossOver prefix, the default folders, and what is said when nothing is found.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "records/reply_encoders.h"
#include "src/import_export/tally_data_dir_detection.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::import_export {
namespace {

namespace fs = std::filesystem;

// A std::string copy, so that it can be joined to the literals of the expected texts with +.
const std::string nothing_found = std::string(nothing_detected_warning);

// Makes the folders above the file as well and returns the path, because the expected source or
// warning has to name the very file that was written.
fs::path write_ini(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    testing::write_file(path, text);
    return path;
}

// The whole reply is compared as JSON, so path, source and warnings are checked together. A
// backslash in a value appears doubled in the expected text.
std::string detected(const DetectionEnvironment& environment) {
    return records::encode_reply(detect_tally_data_dir_with(environment));
}

TEST(TallyIniDataValue, TheFirstDataLineCounts) {
    // Blanks around the value are dropped but those inside quotes are kept, and repeated quotes
    // all come off. The first Data line decides even when it is empty, so D:\second is not used.
    // Lines starting with ; or # are skipped, as are keys that only begin with Data. The value
    // starts after the first equals sign, which gives "a=b" for the line Data=a=b.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"[Tally.INI]\nData=C:\\TallyPrime\\Data\n", "C:\\TallyPrime\\Data"},
        {"  data  =  \" C:\\Users\\Public\\TallyPrime\\data \"  \r\n", " C:\\Users\\Public\\TallyPrime\\data "},
        {"DATA=\"\"D:\\x\"\"\n", "D:\\x"},
        {"Data=\nData=D:\\second\n", std::nullopt},
        {"Data=\"\"\n", std::nullopt},
        {"; Data=D:\\commented\n  # Data=D:\\also\nData=D:\\real", "D:\\real"},
        {"Data\nDatabase=D:\\no\n Data Path = D:\\no\nData=a=b\n", "a=b"},
        {"Data D:\\no equals sign\n", std::nullopt},
        {"", std::nullopt},
        {"\r\n\r\n", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(tally_ini_data_value(text), expected) << text;
    }
}

// Each test builds its folders in temporary places and hands them over through the environment
// record, so the result does not depend on what is installed on the machine.
class DetectTallyDataDir : public ::testing::Test {
  protected:
    fs::path wine_drive() const { return home / ".wine" / "drive_c"; }

    // Must stay declared before the environment, whose initializer reads home.path(); members are
    // initialized in the order of their declaration.
    testing::TempFolder home;
    testing::TempFolder windows;
    // A home with nothing in it and no other variables.
    DetectionEnvironment environment{home.path(), std::nullopt, std::nullopt, std::nullopt};
};

TEST_F(DetectTallyDataDir, AWineIniNamesAPublicFolderOfAnotherCase) {
    const auto data = wine_drive() / "users" / "Public" / "TallyPrime" / "Data";
    fs::create_directories(data);
    // The value has spaces inside its quotes and the lines end in CR LF. It says "data" where the
    // folder on disk is "Data", and the path reported must have the spelling on disk.
    const auto ini = write_ini(wine_drive() / "Program Files" / "TallyPrime" / "tally.ini",
                               "[Tally.INI]\r\ndata = \" C:\\Users\\Public\\TallyPrime\\data \"\r\n");
    // The second raw string uses the delimiter x because its text contains a parenthesis followed
    // by a quote, which would end a plain raw string.
    EXPECT_EQ(detected(environment), R"({"path":")" + data.string() + R"(","source":"tally.ini ()" +
                                         ini.string() + R"x()","warnings":[]})x");
}

TEST_F(DetectTallyDataDir, ACrossOverBottleIsLookedIntoFirst) {
    const auto bottle = home / "Library/Application Support/CrossOver/Bottles/TallyPrime";
    const auto data = bottle / "drive_c/users/Public/TallyPrime/Data";
    fs::create_directories(data);
    const auto ini = write_ini(bottle / "drive_c/TallyPrime/tally.ini",
                               "Data=C:\\Users\\Public\\TallyPrime\\data\n");
    // A later candidate that would also work is not reached.
    fs::create_directories(wine_drive() / "Tally");
    // This pair would give drive_c/Tally if the .wine prefix were tried before the bottle.
    write_ini(wine_drive() / "TallyPrime" / "tally.ini", "Data=C:\\Tally\n");
    EXPECT_EQ(detected(environment), R"({"path":")" + data.string() + R"(","source":"tally.ini ()" +
                                         ini.string() + R"x()","warnings":[]})x");
}

TEST_F(DetectTallyDataDir, ProblemsOfEarlierCandidatesBecomeWarnings) {
    // Row order: the .wine prefix (missing folder, then UTF-16), ProgramFiles (works).
    const auto missing_ini =
        write_ini(wine_drive() / "Program Files" / "TallyPrime" / "tally.ini", "Data=C:\\Nowhere\\Data\n");
    // The length is given because the text holds zero bytes, at which a plain C string would end:
    // 2 bytes of mark and 8 characters of 2 bytes make 18. The literal is split after \xFE because
    // the D that follows would be read as another hexadecimal digit.
    const auto utf16_ini = write_ini(wine_drive() / "TallyPrime" / "tally.ini",
                                     std::string("\xFF\xFE" "D\0a\0t\0a\0=\0C\0:\0\\\0", 18));
    const auto windows_data = windows / "TallyData";
    fs::create_directories(windows_data);
    environment.program_files = (windows / "Program Files").string();
    // The value here is a path of this system with no drive letter, and it is used as it stands.
    const auto program_ini = write_ini(windows / "Program Files" / "TallyPrime" / "tally.ini",
                                       "Data=" + windows_data.string() + "\n");
    // The candidate that works does not clear the earlier warnings. They stay in the order of the
    // candidates, and the one for the missing folder shows both the value and where it led inside
    // the prefix.
    EXPECT_EQ(detected(environment),
              R"({"path":")" + windows_data.string() + R"(","source":"tally.ini ()" + program_ini.string() +
                  R"x()","warnings":["Found Data=C:\\Nowhere\\Data in )x" + missing_ini.string() +
                  R"( but resolved path does not exist: )" + (wine_drive() / "Nowhere" / "Data").string() +
                  R"(","failed to read )" + utf16_ini.string() +
                  R"(: the file is not valid UTF-8 text"]})");
}

TEST_F(DetectTallyDataDir, AnIniThatIsTooLargeIsNotRead) {
    // The Data line is 10 bytes and the filling 1048576, which gives the 1048586 of the message. A
    // good line at the very start does not help: the size alone rules the file out.
    const auto ini = write_ini(wine_drive() / "TallyPrime" / "tally.ini",
                               "Data=C:\\x\n" + std::string(1024 * 1024, ';'));
    const auto detection = detect_tally_data_dir_with(environment);
    EXPECT_EQ(detection.warnings,
              (std::vector<std::string>{"failed to read " + ini.string() +
                                            ": the file is larger than 1048576 bytes (1048586 bytes)",
                                        nothing_found}));
}

TEST_F(DetectTallyDataDir, DriveValuesStayInsideThePrefix) {
    // ".." never climbs above drive_c, as it never climbs above C:\.
    const auto data = wine_drive() / "Tally" / "Data";
    fs::create_directories(data);
    // The value mixes a small drive letter, forward slashes, "..", "." and a slash at the end. The
    // two ".." stay at drive_c, and "tally" and "DATA" are matched to Tally and Data on disk.
    write_ini(wine_drive() / "TallyPrime" / "tally.ini", "Data=c:/../../tally/./DATA/\n");
    EXPECT_EQ(detect_tally_data_dir_with(environment).path, data.string());
}

TEST_F(DetectTallyDataDir, DefaultFoldersNeedANumberedCompanyFolder) {
    const auto public_data = windows / "Public" / "TallyPrime" / "Data";
    // Neither entry counts as a company folder: "10000a" is not all digits, and "10000" is a
    // symbolic link to a folder elsewhere.
    fs::create_directories(public_data / "10000a");
    fs::create_directories(windows / "elsewhere" / "10000");
    fs::create_directory_symlink(windows / "elsewhere" / "10000", public_data / "10000");
    environment.public_folder = (windows / "Public").string();
    EXPECT_EQ(detected(environment), R"({"path":null,"source":null,"warnings":[")" + nothing_found + R"("]})");

    // A real folder with a number for its name is enough to make the same place count.
    fs::create_directories(public_data / "10001");
    EXPECT_EQ(detected(environment), R"({"path":")" + public_data.string() +
                                         R"(","source":"Windows Public\\TallyPrime\\Data","warnings":[]})");

    // The Wine default comes before the Windows one.
    const auto wine_data = wine_drive() / "users/Public/TallyPrime/data";
    // The Windows folder from above is still there and still valid, so this result comes from the
    // order of the candidates alone.
    fs::create_directories(wine_data / "10000");
    EXPECT_EQ(detected(environment), R"({"path":")" + wine_data.string() +
                                         R"(","source":"Wine default Public\\TallyPrime\\data","warnings":[]})");
}

TEST_F(DetectTallyDataDir, LinuxPrefixesComeAfterTheUsualPlaces) {
    testing::TempFolder prefix;
    environment.wine_prefix = prefix.path();
    const auto data = prefix / "drive_c/users/Public/TallyPrime/Data";
    fs::create_directories(data);
    // The folder is still empty at this point. A folder named by tally.ini needs no company in it,
    // unlike a default folder.
    const auto ini = write_ini(prefix / "drive_c/Program Files (x86)/TallyPrime/tally.ini",
                               "Data=C:\\users\\public\\tallyprime\\data\n");
    EXPECT_EQ(detected(environment), R"({"path":")" + data.string() + R"(","source":"tally.ini ()" +
                                         ini.string() + R"x()","warnings":[]})x");

    // Without the ini, the prefix's default folder with a company in it.
    fs::remove(ini);
    // With the ini gone only the default folder is left, and that one needs a numbered folder
    // before it counts.
    fs::create_directories(data / "10000");
    EXPECT_EQ(detected(environment), R"({"path":")" + data.string() +
                                         R"(","source":"Wine default Public\\TallyPrime\\Data","warnings":[]})");

    // A CrossOver for Linux bottle.
    environment.wine_prefix.reset();
    // The prefix variable is unset by now, so the bottle under .cxoffice is the only place left
    // that can be found.
    const auto bottle_data = home / ".cxoffice/TallyPrime/drive_c/users/Public/TallyPrime/data";
    fs::create_directories(bottle_data / "10000");
    EXPECT_EQ(detected(environment), R"({"path":")" + bottle_data.string() +
                                         R"(","source":"CrossOver default Public\\TallyPrime\\data","warnings":[]})");
}

TEST_F(DetectTallyDataDir, NothingAnywhere) {
    EXPECT_EQ(detected(environment), R"({"path":null,"source":null,"warnings":[")" + nothing_found + R"("]})");
    // With no home at all the answer is the same single warning. This is not the same as an empty
    // home, which the next test covers.
    environment.home.reset();
    EXPECT_EQ(detected(environment), R"({"path":null,"source":null,"warnings":[")" + nothing_found + R"("]})");
}

// An empty HOME makes the home candidates relative: they are looked for in the current
// folder, as are the Windows paths, which name files there on this system.
TEST_F(DetectTallyDataDir, AnEmptyHomeLooksInTheCurrentFolder) {
    // The current folder belongs to the whole process. It is kept here and put back before the
    // results are compared, so a failed comparison cannot leave later tests in a temporary folder.
    const auto previous = fs::current_path();
    fs::current_path(windows.path());
    fs::create_directories(".wine/drive_c/Tally/Data");
    write_ini(".wine/drive_c/TallyPrime/tally.ini", "Data=C:\\Tally\\Data\n");
    environment.home = fs::path();
    const auto from_ini = detected(environment);
    // While the .wine folder is there its ini decides, so it has to go before the Windows default
    // can be seen.
    fs::remove_all(".wine");
    // On this system a backslash is an ordinary character in a name, so this makes one folder with
    // the whole Windows path as its name and the company folder 10000 inside it.
    fs::create_directories("C:\\Users\\Public\\TallyPrime\\Data/10000");
    const auto from_default = detected(environment);
    fs::current_path(previous);
    // The paths are reported relative, just as they were looked up, and are not made absolute.
    EXPECT_EQ(from_ini, R"x({"path":".wine/drive_c/Tally/Data","source":"tally.ini (.wine/drive_c/TallyPrime/tally.ini)","warnings":[]})x");
    EXPECT_EQ(from_default,
              R"({"path":"C:\\Users\\Public\\TallyPrime\\Data","source":"Windows C:\\Users\\Public\\TallyPrime\\Data","warnings":[]})");
}

}  // namespace
}  // namespace zorvane::import_export
