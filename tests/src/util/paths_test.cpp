/*
 * Checks three path helpers: whether a path lies within a folder, how a path is resolved through
 * symbolic links, and how arbitrary text becomes a file stem. The containment cases are plain path
 * texts, while the resolving test builds a real folder tree with a link in it.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "src/util/file_stem.h"
#include "src/util/paths.h"
#include "tests/support/temp_folder.h"

namespace zorvane::util {
namespace {

TEST(PathLiesWithin, ComparesWholeComponents) {
    struct Case {
        const char* path;
        const char* folder;
        bool within;
    };
    // A folder lies within itself, and ".." is folded before comparing, so "/data/app/../other"
    // counts as "/data/other". "/data/application" shares the leading text of "/data/app" but
    // differs as a component.
    const Case cases[] = {
        {"/data/app", "/data/app", true},
        {"/data/app/", "/data/app", true},
        {"/data/app/x/y.csv", "/data/app/", true},
        {"/data/app/x/../y.csv", "/data/app", true},
        {"/data/app/../other/y.csv", "/data/app", false},
        {"/data/application/y.csv", "/data/app", false},
        {"/data", "/data/app", false},
        {"/elsewhere/y.csv", "/data/app", false},
    };
    for (const auto& [path, folder, within] : cases) {
        EXPECT_EQ(path_lies_within(path, folder), within) << path << " in " << folder;
    }
}

TEST(ResolvedPath, FollowsLinksAsFarAsThePathExists) {
    testing::TempFolder root;
    // Resolved first, since the temporary folder may itself be reached through a link and the
    // expected paths below would then not match.
    const auto base = resolved_path(root.path());
    std::filesystem::create_directories(base / "real/inner");
    std::filesystem::create_directory_symlink(base / "real", base / "link");
    // "new/file.csv" does not exist: the link before it is replaced and the missing rest is
    // appended unchanged.
    EXPECT_EQ(resolved_path(base / "link/inner/new/file.csv"), base / "real/inner/new/file.csv");
    EXPECT_EQ(resolved_path(base / "link/../real/./inner/"), base / "real/inner");
    const auto previous = std::filesystem::current_path();
    // A relative path is resolved against the working folder, which is process-wide and so is put
    // back below.
    std::filesystem::current_path(base / "link");
    EXPECT_EQ(resolved_path("inner/x.csv"), base / "real/inner/x.csv");
    std::filesystem::current_path(previous);
}

TEST(SanitizeFileStem, KeepsLettersDigitsAndHyphensOnly) {
    struct Case {
        std::string text;
        std::string stem;
    };
    // Each replaced character gives one underscore, whatever its length in bytes: three accented
    // letters take six bytes but give "___". Each invalid byte also gives one, and runs are not
    // collapsed. The explicit length 5 keeps the NUL inside the text.
    const Case cases[] = {
        {"June Statement.pdf", "June_Statement_pdf"},
        {"bank-statement", "bank-statement"},
        {"Bank Statement (Apr)", "Bank_Statement__Apr_"},
        {"a/b\\c", "a_b_c"},
        {"\u00E9\u00E8\u00EA", "___"},
        {"___", "___"},
        {"", ""},
        {"../../etc/passwd", "______etc_passwd"},
        {"..", "__"},
        {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"tab\there\nnul", "tab_here_nul"},
        {std::string("nul\0x", 5), "nul_x"},
        {"\u20B9 100 \u0915\u0916", "__100___"},
        {"\U0001F600.csv", "__csv"},
        {"bad\xFF\xFEtail", "bad__tail"},
        {"CON", "CON"},
    };
    for (const auto& [text, stem] : cases) {
        // Starting with "x-" shows that the stem is appended and what the string already held is
        // kept.
        std::string out = "x-";
        sanitize_file_stem(text, out);
        EXPECT_EQ(out, "x-" + stem) << text;
    }
}

}  // namespace
}  // namespace zorvane::util
