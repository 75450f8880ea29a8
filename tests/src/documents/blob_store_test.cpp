/*
 * These tests pin the store that keeps document contents in files named by their SHA-256, and its
 * ties to the rows of the documents database. Content is hashed to a key, written below
 * documents/blobs in a folder named by the key's first two digits, and read or deleted by that
 * key. Rows of several documents may share one blob, so removing a document deletes the file only
 * with its last row. Storing a document holds the key's lock across both the write and the row
 * insert. The tests also cover reading files for import and the permissions of what is stored.
 */
#include "src/documents/blob_store.h"

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "src/documents/blob_key_lock.h"
#include "src/documents/document_queries.h"
#include "src/documents/document_removal.h"
#include "src/documents/documents_db.h"
#include "tests/src/documents/documents_fixture.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::documents {
namespace {

using zorvane::testing::TempFolder;

// A well-formed key of 4 + 60 = 64 digits. The store does not compare a key with the content, so
// tests may write arbitrary bytes under it.
const std::string key_ab = "ab12" + std::string(60, '0');

// Directory order is unspecified, so callers compare the result only with an empty list or a
// single name. A missing folder makes the iterator throw, which fails the test.
std::vector<std::string> files_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(BlobStore, KeysAreTheSha256OfTheContent) {
    // Empty content is valid input and has a key of its own.
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(BlobStore, BlobPathShardsByTheFirstTwoDigitsAndRefusesAnythingElse) {
    TempFolder root;
    EXPECT_EQ(blob_path(root.path(), key_ab).value(), root / "documents" / "blobs" / "ab" / key_ab);

    // Several of these are exactly 64 bytes long, so a length check alone would let them pass: the
    // upper-case one, those with a slash, the one ending in g, and the last, whose é takes two
    // bytes in UTF-8 before 62 letters.
    const std::string refused[] = {
        "a",
        "",
        std::string(63, 'a'),
        std::string(65, 'a'),
        "AB12" + std::string(60, '0'),
        "../" + std::string(61, 'a'),
        std::string(62, 'a') + "/x",
        std::string(63, 'a') + "g",
        "é" + std::string(62, 'a'),
    };
    // Writing, reading and deleting must each refuse what blob_path refuses, so a malformed key
    // reaches no file through any of them.
    for (const auto& key : refused) {
        const auto path = blob_path(root.path(), key);
        ASSERT_FALSE(path.has_value()) << key;
        EXPECT_EQ(path.error(), "Invalid blob key: expected 64 lower-case hexadecimal digits");
        EXPECT_FALSE(write_blob(root.path(), key, "x").has_value()) << key;
        EXPECT_FALSE(read_blob(root.path(), key).has_value()) << key;
        EXPECT_FALSE(delete_blob(root.path(), key).has_value()) << key;
    }
}

TEST(BlobStore, WritesOnceReadsBackAndLeavesNoTemporaryFile) {
    TempFolder root;
    ASSERT_TRUE(ensure_blob_dirs(root.path()).has_value());
    // The explicit length keeps the zero byte and what follows: 8 + 1 + 6 = 15 bytes. Built from
    // the literal alone, the string would stop after "%PDF-1.7".
    const std::string content("%PDF-1.7\0binary", 15);
    const auto key = sha256_hex(content);
    ASSERT_TRUE(write_blob(root.path(), key, content).has_value());
    EXPECT_EQ(read_blob(root.path(), key).value(), content);
    EXPECT_EQ(files_in(root / "documents" / "blobs" / key.substr(0, 2)),
              std::vector<std::string>{key});

    // A second store of the key writes nothing, even with other bytes.
    ASSERT_TRUE(write_blob(root.path(), key, "different").has_value());
    EXPECT_EQ(read_blob(root.path(), key).value(), content);
}

// Reading and deleting differ on a missing blob: a read reports the system's error, while a delete
// counts as done, so it can be repeated.
TEST(BlobStore, MissingBlobsReadAsNotFoundAndDeleteAsSuccess) {
    TempFolder root;
    const auto missing = read_blob(root.path(), key_ab);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    EXPECT_TRUE(delete_blob(root.path(), key_ab).has_value());

    // No call has prepared the folders here, so the write itself has to create them.
    ASSERT_TRUE(write_blob(root.path(), key_ab, "x").has_value());
    EXPECT_TRUE(delete_blob(root.path(), key_ab).has_value());
    EXPECT_TRUE(delete_blob(root.path(), key_ab).has_value());
    EXPECT_FALSE(std::filesystem::exists(blob_path(root.path(), key_ab).value()));
    // Deleting a blob leaves its two-digit folder in place.
    EXPECT_TRUE(std::filesystem::is_directory(root / "documents" / "blobs" / "ab"));
}

TEST(BlobStore, PendingBlobsTakeTheirNamesOnlyWhenPlaced) {
    TempFolder root;
    ASSERT_TRUE(ensure_blob_dirs(root.path()).has_value());
    const std::string first = "first statement";
    const std::string second = "second statement";
    const std::string kept = "already stored";
    ASSERT_TRUE(write_blob(root.path(), sha256_hex(kept), kept).has_value());

    // The outer value is the result of the write, and the inner optional holds a pending blob only
    // if there is something left to place.
    auto pending_first = write_pending_blob(root.path(), sha256_hex(first), first).value();
    auto pending_second = write_pending_blob(root.path(), sha256_hex(second), second).value();
    ASSERT_TRUE(pending_first.has_value() && pending_second.has_value());
    // A blob that is there already needs nothing.
    EXPECT_FALSE(write_pending_blob(root.path(), sha256_hex(kept), kept).value().has_value());
    // Until placed, nothing is at the blobs' names.
    EXPECT_FALSE(read_blob(root.path(), sha256_hex(first)).has_value());

    // Placing takes pointers, so the pending blobs stay owned by the test and must outlive the
    // call.
    ASSERT_TRUE(
        place_pending_blobs(root.path(), {&*pending_first, &*pending_second}).has_value());
    EXPECT_EQ(read_blob(root.path(), sha256_hex(first)).value(), first);
    EXPECT_EQ(read_blob(root.path(), sha256_hex(second)).value(), second);
    // After placing, the folder lists only the final name, so the temporary file is gone as well.
    EXPECT_EQ(files_in(root / "documents" / "blobs" / sha256_hex(first).substr(0, 2)),
              std::vector<std::string>{sha256_hex(first)});

    // One dropped before it is placed leaves no file behind.
    const std::string dropped = "never placed";
    {
        // The pending blob is destroyed at the end of this block without having been placed, and
        // that must remove its temporary file.
        auto pending = write_pending_blob(root.path(), sha256_hex(dropped), dropped).value();
        ASSERT_TRUE(pending.has_value());
    }
    // The folder must exist for this listing to work, so the pending write has created it and the
    // drop removes only the file.
    EXPECT_TRUE(files_in(root / "documents" / "blobs" / sha256_hex(dropped).substr(0, 2)).empty());
    // An empty list is a valid call and succeeds.
    EXPECT_TRUE(place_pending_blobs(root.path(), {}).has_value());
}

TEST(BlobStore, SixteenSimultaneousStoresOfOneContentLeaveOneWholeBlob) {
    TempFolder root;
    ASSERT_TRUE(ensure_blob_dirs(root.path()).has_value());
    std::string content(3 * 1024 * 1024, '\0');
    for (std::size_t index = 0; index < content.size(); ++index) {
        // The factor and the prime 251 give a pattern that repeats only every 251 bytes, so it
        // does not line up with power-of-two block sizes.
        content[index] = static_cast<char>(index * 7919 % 251);
    }
    const auto key = sha256_hex(content);
    {
        // Each jthread joins when the vector is destroyed, so all 16 writes have ended before the
        // blob is checked.
        std::vector<std::jthread> writers;
        for (int index = 0; index < 16; ++index) {
            writers.emplace_back(
                [&] { EXPECT_TRUE(write_blob(root.path(), key, content).has_value()); });
        }
    }
    // Hashing what was read back checks the whole content at once: a blob cut short or with
    // misplaced parts would give another key.
    EXPECT_EQ(sha256_hex(read_blob(root.path(), key).value()), key);
    EXPECT_EQ(files_in(root / "documents" / "blobs" / key.substr(0, 2)),
              std::vector<std::string>{key});
}

TEST(BlobStore, ImportFilesUpToTwentyFiveMebibytesAreRead) {
    TempFolder folder;
    const auto at_limit = folder / "at-limit.pdf";
    const auto over_limit = folder / "over-limit.pdf";
    // The limit is inclusive: 25 * 1024 * 1024 = 26214400 bytes are accepted and one byte more is
    // refused, with the exact size in the message.
    for (const auto& [path, size] : {std::pair{at_limit, 26'214'400}, {over_limit, 26'214'401}}) {
        // The file has to exist before resize_file can extend it, and the added bytes read as
        // zeros.
        zorvane::testing::write_file(path, "");
        std::filesystem::resize_file(path, size);
    }

    const auto accepted = read_import_file(at_limit.string());
    ASSERT_TRUE(accepted.has_value()) << accepted.error();
    EXPECT_EQ(accepted->size(), 26'214'400u);

    const auto refused = read_import_file(over_limit.string());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "File exceeds 25 MB limit (26214401 bytes): " + over_limit.string());

    const auto missing = read_import_file((folder / "missing.pdf").string());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "Cannot read " + (folder / "missing.pdf").string() +
                                   ": No such file or directory (os error 2)");
}

TEST(BlobStore, ImportReadsOnlyRegularFilesAndNeverWaitsOnOne) {
    TempFolder folder;
    const auto fifo = folder / "pipe.pdf";
    // Opening a FIFO for reading blocks by default until a writer opens it, so the import has to
    // avoid that wait as well as the read.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto link = folder / "link.pdf";
    zorvane::testing::write_file(folder / "real.pdf", "%PDF-1.7");
    std::filesystem::create_symlink(folder / "real.pdf", link);

    // Nobody ever writes to the FIFO: a read that waited for a writer would hang here.
    const struct {
        std::string path;
        std::string reason;
    } refused[] = {
        {fifo.string(), "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {"/dev/null", "not a regular file"},
        {folder.path().string(), "Is a directory (os error 21)"},
    };
    // /dev/zero never ends and /dev/null is empty at once, yet both get the same refusal, since
    // the kind of file decides and not its content. A folder is reported with the system's own
    // error instead.
    for (const auto& [path, reason] : refused) {
        const auto read = read_import_file(path);
        ASSERT_FALSE(read.has_value()) << path;
        EXPECT_EQ(read.error(), "Cannot read " + path + ": " + reason);
    }
    // A link to a regular file is that file.
    EXPECT_EQ(read_import_file(link.string()).value(), "%PDF-1.7");
}

TEST(BlobStore, DocumentFoldersAndBlobsAreTheOwnersAlone) {
    TempFolder root;
    // The check inside is an EXPECT because an ASSERT returns without a value and would not
    // compile in a lambda that returns one.
    const auto mode_of = [](const std::filesystem::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 0777;
    };
    const std::string content = "private bill";
    const auto key = sha256_hex(content);
    ASSERT_TRUE(ensure_blob_dirs(root.path()).has_value());
    ASSERT_TRUE(write_blob(root.path(), key, content).has_value());
    EXPECT_EQ(mode_of(root / "documents"), 0700u);
    EXPECT_EQ(mode_of(root / "documents" / "blobs"), 0700u);
    EXPECT_EQ(mode_of(root / "documents" / "blobs" / key.substr(0, 2)), 0700u);
    EXPECT_EQ(mode_of(blob_path(root.path(), key).value()), 0600u);

    // Folders an earlier version left open to everybody are closed at start-up.
    for (const auto& folder : {root / "documents", root / "documents" / "blobs",
                               root / "documents" / "blobs" / key.substr(0, 2)}) {
        std::filesystem::permissions(folder, std::filesystem::perms::all);
    }
    // Opening the database on folders that already exist must tighten them too, down to the
    // two-digit folders, and not just set the mode on those it creates.
    ASSERT_TRUE(init_documents_db(root.path()).has_value());
    EXPECT_EQ(mode_of(root / "documents"), 0700u);
    EXPECT_EQ(mode_of(root / "documents" / "blobs"), 0700u);
    EXPECT_EQ(mode_of(root / "documents" / "blobs" / key.substr(0, 2)), 0700u);
}

// Stores content the way document intake does: under the key's lock, write the blob
// and add the row.
void store_document(ConnectionPool& pool, const std::filesystem::path& root, const std::string& id,
                    const std::string& company, const std::string& content) {
    const auto key = sha256_hex(content);
    // The lock is held until the function returns, so it covers the row insert too. Released after
    // the write, it would let a removal find no row for the key and delete the blob just before
    // the new row appears.
    const auto lock = lock_blob_key(key);
    // A failed ASSERT leaves only this helper, not the test that called it. No row is then added
    // for a blob that was not written.
    ASSERT_TRUE(write_blob(root, key, content).has_value());
    testing::insert_document(pool, {.id = id, .company = company, .sha256 = key});
}

// Both documents have the same content and so one blob. Removing doc-a leaves doc-b's row, so the
// file stays; removing doc-b takes the last row and the file with it.
TEST(BlobStore, RemovingADocumentKeepsTheBlobWhileAnyRowNeedsIt) {
    TempFolder root;
    auto state = init_documents_db(root.path()).value();
    // The pool belongs to the state, so the state has to stay alive as long as this reference is
    // used.
    auto& pool = *state->pool;
    const std::string content = "shared invoice";
    const auto key = sha256_hex(content);
    store_document(pool, root.path(), "doc-a", "Company A", content);
    store_document(pool, root.path(), "doc-b", "Company B", content);

    auto first = remove_document(pool, root.path(), "doc-a");
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(first->has_value());
    EXPECT_FALSE((*first)->blob_removed);
    EXPECT_TRUE(read_blob(root.path(), key).has_value());

    auto second = remove_document(pool, root.path(), "doc-b");
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_TRUE((*second)->blob_removed);
    EXPECT_FALSE(read_blob(root.path(), key).has_value());

    // Removing an unknown document is no error: the call succeeds with an empty optional.
    EXPECT_EQ(remove_document(pool, root.path(), "doc-b").value(), std::nullopt);
}

// Either order must end with the blob in place. If the removal goes first, the file is deleted and
// the store writes it again; if the store goes first, its new row keeps the file. The danger lies
// between: the store finds the blob present and writes nothing, then the removal deletes it before
// the row is added.
TEST(BlobStore, ARemovalRacingAStoreOfTheSameContentNeverLosesTheBlob) {
    TempFolder root;
    auto state = init_documents_db(root.path()).value();
    auto& pool = *state->pool;
    for (int round = 0; round < 100; ++round) {
        const auto content = "content of round " + std::to_string(round);
        // Each round has new content and so a new key, which keeps blobs and rows of earlier
        // rounds from hiding a loss.
        const auto key = sha256_hex(content);
        const auto old_id = "old-" + std::to_string(round);
        const auto new_id = "new-" + std::to_string(round);
        store_document(pool, root.path(), old_id, "Company A", content);
        {
            // Both threads are joined at the end of this block, so the check below sees the final
            // state of the round.
            std::jthread removing(
                [&] { EXPECT_TRUE(remove_document(pool, root.path(), old_id).has_value()); });
            std::jthread storing(
                [&] { store_document(pool, root.path(), new_id, "Company B", content); });
        }
        ASSERT_TRUE(read_blob(root.path(), key).has_value()) << "round " << round;
    }
}

}  // namespace
}  // namespace zorvane::documents
