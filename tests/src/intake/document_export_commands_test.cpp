// The export and reveal commands through the command runner, with an opener that records
// what it was asked to show.
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "src/documents/blob_store.h"
#include "tests/src/documents/documents_fixture.h"
#include "tests/support/command_fixture.h"

namespace zorvane::intake {
namespace {

using documents::testing::insert_document;
using nlohmann::json;
namespace fs = std::filesystem;

// Writes into the fixture's vector by reference, because the opener itself is handed over and the
// test keeps no pointer to it. Each reveal succeeds, so an error in a reply comes from the command
// and not from here.
class RecordingOpener final : public platform::Opener {
  public:
    explicit RecordingOpener(std::vector<fs::path>& revealed) : revealed_(revealed) {}
    std::expected<void, std::string> reveal_file(const fs::path& file) override {
        revealed_.push_back(file);
        return {};
    }
    // Fails on purpose: a command that tried to open a link would show this text in its reply.
    std::expected<void, std::string> open_url(std::string_view) override {
        return std::unexpected(std::string("not in this test"));
    }

  private:
    std::vector<fs::path>& revealed_;
};

// Must have the form of a UUID, since it becomes the name of a folder and reveal refuses other
// ids.
constexpr std::string_view document_id = "0b6f3c4e-2a1d-4c57-9e8f-1a2b3c4d5e6f";

class ExportCommandsTest : public zorvane::testing::CommandFixture {
  protected:
    void SetUp() override {
        ::setenv("XDG_CACHE_HOME", cache_.path().c_str(), 1);
        ::setenv("TMPDIR", temporary_.path().c_str(), 1);
        // Runs after the variables are set, so whatever the base builds already sees the test's
        // own cache and temporary folders.
        CommandFixture::SetUp();
        content_ = "%PDF-1.4 the bill";
        sha_ = documents::sha256_hex(content_);
        ASSERT_TRUE(documents::write_blob(data.path(), sha_, content_).has_value());
        // The slash in the filename is there to be cleaned: the copy is expected as "2024_03
        // scan.pdf.desktop", in one folder and not in a subfolder 2024.
        insert_document(*context->documents->pool, {.id = std::string(document_id),
                                                    .sha256 = sha_,
                                                    .filename = "2024/03 scan.pdf.desktop"});
    }
    void TearDown() override {
        ::unsetenv("XDG_CACHE_HOME");
        ::unsetenv("TMPDIR");
    }

    // Reads headless_, so a derived fixture has to set it before the base SetUp runs.
    std::unique_ptr<platform::Opener> make_opener() override {
        if (headless_) {
            return std::make_unique<platform::HeadlessOpener>();
        }
        return std::make_unique<RecordingOpener>(revealed_);
    }

    // The path is spelled out rather than asked from the code under test, so a change of the
    // layout fails here.
    fs::path preview_folder() const {
        return cache_.path() / "app.zorvane.desktop.tallybooks" / "zorvane-doc-preview" /
               std::string(document_id);
    }

    static unsigned mode_of(const fs::path& path) {
        // lstat looks at a link itself and not at its target. The mask drops the file type:
        // 0100600 becomes 0600.
        struct stat info {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }

    // A file that cannot be opened reads as empty, which then differs from the expected content.
    static std::string read(const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }

    std::string id_call(const std::string& command, std::string_view id) {
        return call(command, json{{"id", id}}.dump());
    }

    zorvane::testing::TempFolder cache_;
    zorvane::testing::TempFolder temporary_;
    std::vector<fs::path> revealed_;
    bool headless_ = false;
    std::string content_;
    std::string sha_;
};

TEST_F(ExportCommandsTest, RevealShowsAPrivateCopyUnderItsCleanedName) {
    // A stray file from an earlier reveal goes first; folders made wider are narrowed.
    fs::create_directories(preview_folder());
    std::ofstream(preview_folder() / "old.pdf") << "old";

    EXPECT_EQ(id_call("document_reveal", document_id), "null");
    const auto copy = preview_folder() / "2024_03 scan.pdf.desktop";
    ASSERT_EQ(revealed_, std::vector<fs::path>{copy});
    EXPECT_EQ(read(copy), content_);
    EXPECT_EQ(mode_of(copy), 0600U);
    // Walks from the document's folder up to the cache folder, which is left out: three folders,
    // each open to the owner only.
    for (auto folder = preview_folder(); folder != cache_.path(); folder = folder.parent_path()) {
        EXPECT_EQ(mode_of(folder), 0700U) << folder;
    }
    EXPECT_FALSE(fs::exists(preview_folder() / "old.pdf"));
    // TMPDIR points here, so a reveal that left a temporary file behind would show.
    EXPECT_TRUE(fs::is_empty(temporary_.path()));

    EXPECT_EQ(id_call("document_reveal_in_dir", document_id), "null");
    // This command shows the stored blob itself, under its hash, and makes no copy.
    EXPECT_EQ(revealed_.back(), *documents::blob_path(data.path(), sha_));
}

// Whatever stands at the document's preview folder is removed as itself: a link there is
// never followed into the folder it points at.
TEST_F(ExportCommandsTest, RevealNeverFollowsALinkInThePreviewFolder) {
    zorvane::testing::TempFolder elsewhere;
    std::ofstream(elsewhere.path() / "keep.txt") << "keep";
    fs::create_directories(preview_folder().parent_path());
    fs::create_directory_symlink(elsewhere.path(), preview_folder());

    EXPECT_EQ(id_call("document_reveal", document_id), "null");
    EXPECT_FALSE(fs::is_symlink(preview_folder()));
    // Emptying the folder through the link would have deleted this file, and writing through it
    // would have put the copy next to it.
    EXPECT_TRUE(fs::exists(elsewhere.path() / "keep.txt"));
    EXPECT_FALSE(fs::exists(elsewhere.path() / "2024_03 scan.pdf.desktop"));

    // A link in place of the shared preview folder is refused.
    fs::remove_all(preview_folder().parent_path());
    // One level higher the link is not replaced as before but refused, since that folder is shared
    // by the previews of all documents.
    fs::create_directory_symlink(elsewhere.path(), preview_folder().parent_path());
    EXPECT_EQ(id_call("document_reveal", document_id), "error: Not a directory (os error 20)");
    // Still one entry, keep.txt: nothing was written through the link.
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.path()), fs::directory_iterator()), 1);
}

TEST_F(ExportCommandsTest, RefusalsMakeNoFolder) {
    EXPECT_EQ(id_call("document_reveal", " " + std::string(document_id)),
              "error: Document not found:  " + std::string(document_id));
    // Only the blob goes and the row stays, so the commands find the document and fail at its
    // content.
    ASSERT_TRUE(documents::delete_blob(data.path(), sha_).has_value());
    for (const auto* command : {"document_reveal", "document_reveal_in_dir"}) {
        EXPECT_EQ(id_call(command, document_id), "error: Blob missing on disk");
    }
    // Both checks come before the first folder is made, so a refused reveal leaves the cache
    // untouched.
    EXPECT_FALSE(fs::exists(cache_.path() / "app.zorvane.desktop.tallybooks"));
    EXPECT_TRUE(revealed_.empty());

    // Only a UUID may name a folder.
    ASSERT_TRUE(documents::write_blob(data.path(), sha_, content_).has_value());
    // The blob is back on disk at this point, so the refusal below can only be about the id. Used
    // as a name, "../escape" would lead out of the preview folder.
    insert_document(*context->documents->pool,
                    {.id = "../escape", .company = "Other", .sha256 = sha_, .filename = "a.pdf"});
    EXPECT_EQ(id_call("document_reveal", "../escape"),
              "error: Document id cannot name a preview folder: ../escape");
}

class HeadlessExportCommandsTest : public ExportCommandsTest {
  protected:
    void SetUp() override {
        // Has to come before the base SetUp, in case the opener is made there.
        headless_ = true;
        ExportCommandsTest::SetUp();
    }
};

TEST_F(HeadlessExportCommandsTest, WithoutADesktopTheCopyIsStillMade) {
    // The error names the folder to open by hand, so the copy must be in place before the opener
    // is asked.
    EXPECT_EQ(id_call("document_reveal", document_id),
              "error: Not available in the browser: open " + preview_folder().string() +
                  " yourself");
    EXPECT_EQ(read(preview_folder() / "2024_03 scan.pdf.desktop"), content_);
}

TEST_F(ExportCommandsTest, ExportThroughTheCommand) {
    const auto dest = cache_.path() / "out" / "docs.zip";
    // The destination is trimmed, and its folder `out` does not exist yet: the export has to
    // create it.
    const auto reply = json::parse(call(
        "document_export_zip", json{{"ids", {document_id}}, {"destPath", " " + dest.string()}}.dump()));
    EXPECT_EQ(reply, (json{{"path", dest.string()},
                           {"fileCount", 1},
                           {"byteSize", fs::file_size(dest)}}));
    // The list is empty and the destination blank; the answer is about the destination, so that is
    // checked first.
    EXPECT_EQ(call("document_export_zip", R"({"ids":[],"destPath":" "})"),
              "error: dest_path is required");
    // A missing list is another case than an empty one: it is refused as a bad argument, with the
    // key's name.
    EXPECT_EQ(call("document_export_zip", R"({"destPath":"x.zip"})"),
              "error: invalid args `ids` for command `document_export_zip`: command "
              "document_export_zip missing required key ids");
}

}  // namespace
}  // namespace zorvane::intake
