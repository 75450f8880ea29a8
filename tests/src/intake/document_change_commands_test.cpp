// Deleting, retrying, marking and moving documents, and the queue's counts, through the
// command runner.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <nlohmann/json.hpp>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "src/auth/stored_session.h"
#include "src/documents/blob_store.h"
#include "src/util/base64.h"
#include "tests/src/documents/documents_fixture.h"
#include "tests/support/command_fixture.h"
#include "tests/support/file_text.h"

namespace zorvane::intake {
namespace {

using documents::testing::query_count;
using documents::testing::query_text;
using documents::testing::run_sql;

// The default content for import and blob_exists. Blobs are found by the SHA-256 of their bytes,
// so two imports that both leave out the bytes share one blob.
const std::string pdf_bytes = "%PDF-1.7\n1 0 obj << >> endobj\n%%EOF\n";

class ChangeCommandsTest : public zorvane::testing::CommandFixture {
  protected:
    // The pool the commands themselves use, so a test can set up a state by SQL, run a command on
    // it and read back the row the command left.
    documents::ConnectionPool& pool() { return *context->documents->pool; }

    std::string call(const std::string& command, const nlohmann::json& arguments) {
        // The qualified name matters: this overload hides the base's, and a std::string turns into
        // a JSON value implicitly, so a plain call(...) here would call itself without end.
        return CommandFixture::call(command, arguments.dump());
    }

    // A document stored through the import command; answers its id.
    std::string import(const std::string& company, const std::string& bytes = pdf_bytes) {
        const auto reply =
            call("document_import_bytes", {{"company", company},
                                           {"filename", "bill.pdf"},
                                           {"mediaType", ""},
                                           {"dataBase64", util::encode_base64(bytes)},
                                           {"source", ""}});
        // An ASSERT cannot stand here, since it returns nothing from a function that must return a
        // string. After a failed import the parse below throws on the error text, which ends the
        // test as well.
        EXPECT_FALSE(reply.starts_with("error: ")) << reply;
        return nlohmann::json::parse(reply)["id"];
    }

    // Answers for the content and not for a document: while one document with these bytes keeps
    // its blob, this is true for each other document that had the same bytes.
    bool blob_exists(const std::string& bytes = pdf_bytes) {
        return documents::read_blob(data.path(), documents::sha256_hex(bytes)).has_value();
    }

    // Whether the worker's signal holds a wake-up (taking it).
    bool worker_woken() {
        // A wait of zero only polls. Because a look also clears the signal, tests call this once
        // after their imports, so that a later true can only come from the command under test.
        return context->documents->document_queue_notify->wait_for(std::chrono::milliseconds(0));
    }

    // The column name is joined into the SQL because a placeholder can bind a value but not an
    // identifier. Pass only literal column names.
    std::string column(const std::string& id, const std::string& name) {
        return query_text(pool(), "SELECT " + name + " FROM documents WHERE id = ?", {id});
    }

    // The item carries its own copy of the company, apart from the one in the document's row; the
    // tests of moving depend on the two being able to differ.
    void add_intake_item(const std::string& item_id, const std::string& document_id,
                         const std::string& company) {
        run_sql(pool(),
                "INSERT INTO email_intake_items (item_id, org_id, document_id, company, filename, "
                "received_at, imported_at) VALUES (?, 'org1', ?, ?, 'bill.pdf', "
                "'2024-05-01T10:00:00Z', '2024-05-01T10:00:01Z')",
                {item_id, document_id, company});
    }

    // Compares the whole message and keeps the order of the log, so the first element is the
    // earliest. A line without a message compares as null and is passed over; a line that is not
    // JSON throws.
    std::vector<nlohmann::json> logged(const std::string& message) {
        std::vector<nlohmann::json> lines;
        for (const auto& line :
             zorvane::testing::read_lines(data.path() / "logs" / "sablewick.log")) {
            auto parsed = nlohmann::json::parse(line);
            if (parsed["message"] == message) {
                lines.push_back(std::move(parsed));
            }
        }
        return lines;
    }
};

// Both imports have the same bytes, so two rows stand on one blob and only the second deletion may
// remove it. Both deletions wake the worker, also the one that leaves the blob in place.
TEST_F(ChangeCommandsTest, DeletingKeepsTheBlobWhileAnotherCompanyHoldsTheContent) {
    const auto acme = import("ACME");
    const auto other = import("Other");
    (void)worker_woken();

    EXPECT_EQ(call("document_delete", {{"id", acme}}), "null");
    EXPECT_TRUE(blob_exists());
    EXPECT_TRUE(worker_woken());
    EXPECT_EQ(call("document_delete", {{"id", other}}), "null");
    EXPECT_FALSE(blob_exists());
    EXPECT_TRUE(worker_woken());

    // Ids are taken as given.
    EXPECT_EQ(call("document_delete", {{"id", other}}), "error: Document not found: " + other);
    // This row is gone already, so the error alone would not show whether the id was trimmed. The
    // echoed text does: after the colon comes the message's own blank and then the id's.
    EXPECT_EQ(call("document_delete", {{"id", " " + acme + " "}}),
              "error: Document not found:  " + acme + " ");
    EXPECT_FALSE(worker_woken());
}

TEST_F(ChangeCommandsTest, ABlobThatCannotBeRemovedStaysWithoutAFailure) {
    const auto id = import("ACME");
    // A folder with something in it where the blob was: the removal fails.
    const auto blob = documents::blob_path(data.path(), documents::sha256_hex(pdf_bytes)).value();
    // The file has to go first, because a folder cannot be created where a regular file stands. A
    // plain removal then fails on the folder since it is not empty, for root as well.
    std::filesystem::remove(blob);
    std::filesystem::create_directories(blob / "inside");

    EXPECT_EQ(call("document_delete", {{"id", id}}), "null");
    EXPECT_EQ(query_count(pool(), "SELECT COUNT(*) FROM documents"), 0);
    EXPECT_TRUE(std::filesystem::exists(blob / "inside"));
}

// Keeps a file from being removed while it lives: the immutable flag as root (who may
// remove anything from any folder), a folder without write access otherwise.
class Undeletable {
  public:
    // Removing a file needs write access to its folder, not to the file, hence the mode 0500 on
    // the parent; while it holds, nothing else in that folder can be added or removed either. A
    // failure does not throw but leaves both flags false, so ask holds() before relying on it.
    explicit Undeletable(std::filesystem::path file) : file_(std::move(file)) {
        if (::geteuid() == 0) {
            immutable_ = set_immutable(true);
        } else {
            held_ = ::chmod(file_.parent_path().c_str(), 0500) == 0;
        }
    }
    // A copy would lift the hold in its own destructor while the first object still claims to have
    // it.
    Undeletable(const Undeletable&) = delete;
    Undeletable& operator=(const Undeletable&) = delete;
    ~Undeletable() { release(); }
    [[nodiscard]] bool holds() const { return immutable_ || held_; }
    // Each flag is cleared only when its undoing worked, so a failed release can be tried again
    // and a second call after a good one does nothing.
    void release() {
        if (immutable_) {
            immutable_ = !set_immutable(false);
        }
        if (held_) {
            held_ = ::chmod(file_.parent_path().c_str(), 0700) != 0;
        }
    }

  private:
    // False means that the file could not be opened or that the file system does not take these
    // flags; the constructor then reports no hold.
    bool set_immutable(bool on) const {
        const int descriptor = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            return false;
        }
        int flags = 0;
        bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
        // Only the one bit changes. The flags are written back only if reading them worked, since
        // the zero they start from would otherwise wipe the file's other attributes.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(descriptor);
        return done;
    }

    std::filesystem::path file_;
    bool immutable_ = false;
    bool held_ = false;
};

// Sets the file's time of change back by `age`.
void make_older(const std::filesystem::path& file, std::chrono::seconds age) {
    // Counts from the file's own time and not from now, so a file written a moment ago and aged by
    // ten minutes looks ten minutes old, and a second call adds to the first.
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) - age);
}

// A process id that no process has any more.
pid_t finished_process() {
    // The child must be waited for before its id is used: until then it stays as a zombie, and its
    // id still counts as an existing process.
    const pid_t child = ::fork();
    // The child leaves by _exit, which skips the exit handlers and the flushing of buffers it
    // inherited from the test process.
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return child;
}

// What a start sweeps, by one rule: a blob no row names and a temporary file go only when
// nobody can still be using them (the writer named in a temporary file's name has ended, or
// the file has lain untouched for a few minutes). A `zorvane call` storing a document while
// serve starts keeps its temporary blob; a blob whose removal failed at deletion is gone
// after the next start; anything not named as the program names its files stays.
TEST_F(ChangeCommandsTest, TheNextStartSweepsLeftoversNobodyCanStillBeUsing) {
    const auto orphan_id = import("ACME");
    // One more line gives another hash and so a second blob, whose row stays. It shows that the
    // sweep spares what a row names.
    const std::string kept_bytes = pdf_bytes + "% kept\n";
    import("ACME", kept_bytes);
    const auto orphan = documents::blob_path(data.path(), documents::sha256_hex(pdf_bytes)).value();
    const auto referenced =
        documents::blob_path(data.path(), documents::sha256_hex(kept_bytes)).value();
    {
        // The hold must end with this block: an immutable file does not let its times be set, so
        // the ageing below would fail, and the next start could not remove the blob.
        Undeletable held(orphan);
        if (!held.holds()) {
            GTEST_SKIP() << "this file system cannot keep a file from being removed";
        }
        // The command answers as usual and the row goes, although the blob stays behind. That
        // makes the orphan which the next start has to find.
        EXPECT_EQ(call("document_delete", {{"id", orphan_id}}), "null");
        EXPECT_EQ(query_count(pool(), "SELECT COUNT(*) FROM documents"), 1);
        EXPECT_TRUE(std::filesystem::exists(orphan));
    }
    const auto old = std::chrono::minutes(10);
    make_older(orphan, old);
    // The blob with a row is made just as old, so only its row can be what saves it from the
    // sweep.
    make_older(referenced, old);

    const auto shard = orphan.parent_path();
    const std::string key = orphan.filename().string();
    const std::string hex = "0123456789abcdef";
    // The test's own process id: this writer is certain to be running throughout the sweep.
    const std::string live = std::to_string(::getpid());
    const std::string ended = std::to_string(finished_process());
    // `aged` sets the file back by ten minutes before the start; `removed` is what the sweep is
    // expected to do with it.
    struct Leftover {
        std::filesystem::path path;
        bool aged;
        bool removed;
    };
    // The names must differ from one another, or one entry would overwrite another. The third
    // entry shifts the suffix to 123456789abcdef0 for that reason. The young orphan changes the
    // last digit of the key (0 becomes 1, any other becomes 0), so it is still a well-formed name
    // but another blob; with an X at the end it is not one. The last entry has a proper name but
    // lies outside the shard folder.
    const Leftover leftovers[] = {
        // a call storing a document right now: its writer runs, the file is fresh
        {shard / ("." + key + ".tmp-" + live + "-" + hex), false, false},
        // its writer ended: nobody finishes it, however fresh
        {shard / ("." + key + ".tmp-" + ended + "-" + hex), false, true},
        // its writer runs but the file has lain untouched for ten minutes
        {shard / ("." + key + ".tmp-" + live + "-" + hex.substr(1) + "0"), true, true},
        // named by an earlier version, without its writer: by age alone
        {shard / ("." + key + ".tmp-" + hex), false, false},
        {data / ("." + std::string("settings.json.tmp-") + hex), true, true},
        // a young orphaned blob: a store in another process may be about to name it
        {shard / (key.substr(0, 63) + (key.back() == '0' ? "1" : "0")), false, false},
        // not named as the program names its files
        {shard / "notes.txt", true, false},
        {shard / (key.substr(0, 63) + "X"), true, false},
        {data / "documents" / "blobs" / key, true, false},
    };
    for (const Leftover& leftover : leftovers) {
        // The same few bytes go into each file, matching none of the hashes in the names, so the
        // outcome rests on place, name, writer and age.
        zorvane::testing::write_file(leftover.path, "left over");
        if (leftover.aged) {
            make_older(leftover.path, old);
        }
    }

    // A second context on the same data folder stands for the next start. The fixture's own
    // context is still open meanwhile.
    app::AppContext next(log, make_opener());
    ASSERT_TRUE(app::setup_app(next, {data.path(), true}).has_value());
    EXPECT_FALSE(std::filesystem::exists(orphan));
    EXPECT_TRUE(std::filesystem::exists(referenced));
    for (const Leftover& leftover : leftovers) {
        EXPECT_EQ(std::filesystem::exists(leftover.path), !leftover.removed) << leftover.path;
    }
    // The one blob is the orphan from the failed deletion. The three temporary files are the
    // entries marked as removed: the ended writer's, the aged one of a running writer and the aged
    // settings file.
    EXPECT_EQ(logged("Removed 1 orphaned blob and 3 temporary files").size(), 1U);
}

// A blob that could not be removed at one deletion goes at the next deletion of the same run.
TEST_F(ChangeCommandsTest, TheDeletionAfterAFailedRemovalSweepsTheBlob) {
    const auto first = import("ACME");
    const std::string other_bytes = pdf_bytes + "% other\n";
    const auto second = import("ACME", other_bytes);
    const auto blob = documents::blob_path(data.path(), documents::sha256_hex(pdf_bytes)).value();
    {
        Undeletable held(blob);
        if (!held.holds()) {
            GTEST_SKIP() << "this file system cannot keep a file from being removed";
        }
        EXPECT_EQ(call("document_delete", {{"id", first}}), "null");
        EXPECT_TRUE(std::filesystem::exists(blob));
    }
    // Without this the blob would count as young, and a sweep leaves a young orphan alone because
    // another process may be about to name it.
    make_older(blob, std::chrono::minutes(10));
    EXPECT_EQ(call("document_delete", {{"id", second}}), "null");
    EXPECT_FALSE(std::filesystem::exists(blob));
    // This blob was never aged and still goes at once: the age matters for leftovers, not for the
    // blob that the deletion itself has just freed.
    EXPECT_FALSE(blob_exists(other_bytes));
}

TEST_F(ChangeCommandsTest, DeletingCascadesToWhatBelongsToTheDocumentAndReleasesTheRest) {
    const auto id = import("ACME");
    run_sql(pool(), "INSERT INTO document_text (document_id, content, method) VALUES (?, 'x', 'l')",
            {id});
    run_sql(pool(), "INSERT INTO document_extractions (document_id, fields_json) VALUES (?, '{}')",
            {id});
    documents::testing::insert_link(pool(), "link-1", id, "ACME", "voucher", "v1");
    run_sql(pool(),
            "INSERT INTO document_statements (document_id, csv_path, extraction_json, updated_at) "
            "VALUES (?, '/tmp/s.csv', '{}', '2024-01-01T00:00:00Z')",
            {id});
    add_intake_item("item-1", id, "ACME");
    run_sql(pool(),
            "INSERT INTO tasks (id, company, type, status, title, document_id, created_at, "
            "updated_at) VALUES ('task-1', 'ACME', 'missing_bill', 'open', 'Bill', ?, "
            "'2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z')",
            {id});
    // Already gone from disk: the deletion still succeeds.
    std::filesystem::remove(
        documents::blob_path(data.path(), documents::sha256_hex(pdf_bytes)).value());

    EXPECT_EQ(call("document_delete", {{"id", id}}), "null");
    // These four tables hold rows that belong to the document, and each had exactly one, so a
    // count of zero means the deletion took it along.
    for (const auto* table :
         {"document_text", "document_extractions", "document_links", "document_statements"}) {
        EXPECT_EQ(query_count(pool(), std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    }
    // Counting the rows with a null document proves two things at once: the item survived and it
    // let go of the document. Had the row been deleted, the count would be 0.
    EXPECT_EQ(
        query_count(pool(), "SELECT COUNT(*) FROM email_intake_items WHERE document_id IS NULL"),
        1);
    EXPECT_EQ(query_count(pool(), "SELECT COUNT(*) FROM tasks WHERE document_id IS NULL"), 1);
}

TEST_F(ChangeCommandsTest, ABatchTrimsIdsAndCountsDeletedAndMissing) {
    const auto gone = import("ACME", "gone");
    const auto kept = import("ACME");
    ASSERT_EQ(call("document_delete", {{"id", gone}}), "null");
    (void)worker_woken();

    // Traced through: `gone` is missing, the padded `kept` is trimmed and deleted, its repeat
    // finds nothing and is missing too, and the blank id is dropped uncounted. That gives 1
    // deleted and 2 missing.
    EXPECT_EQ(call("document_delete_batch", {{"ids", {gone, " " + kept + " ", kept, "  "}}}),
              R"({"deleted":1,"missing":2})");
    EXPECT_TRUE(worker_woken());
    EXPECT_FALSE(blob_exists());

    // A list with nothing but blank ids is a success that did nothing, and the worker is not
    // woken. An empty list is an error instead.
    EXPECT_EQ(call("document_delete_batch", {{"ids", {"", " \t "}}}),
              R"({"deleted":0,"missing":0})");
    EXPECT_FALSE(worker_woken());
    EXPECT_EQ(call("document_delete_batch", {{"ids", nlohmann::json::array()}}),
              "error: ids is required");
}

TEST_F(ChangeCommandsTest, ABatchStoppedByTheDatabaseStillRemovesTheBlobsItFreedAndWakesTheWorker) {
    const auto first = import("ACME", "first");
    const auto second = import("ACME", "second");
    const auto third = import("ACME", "third");
    (void)worker_woken();
    // The id is joined into the text since SQLite allows no bound parameters inside a trigger.
    // RAISE(ABORT) fails that one deletion, and its message is what the command answers.
    run_sql(pool(), "CREATE TRIGGER refuse_second BEFORE DELETE ON documents WHEN old.id = '" +
                        second + "' BEGIN SELECT RAISE(ABORT, 'refused for the test'); END");

    // The ids are handled in order and each deletion stands by itself: the first is kept, the
    // second is refused and the third is not reached, which leaves 2 rows. The reply is the bare
    // error, without counts.
    EXPECT_EQ(call("document_delete_batch", {{"ids", {first, second, third}}}),
              "error: refused for the test");
    EXPECT_FALSE(blob_exists("first"));
    EXPECT_TRUE(blob_exists("second"));
    EXPECT_TRUE(blob_exists("third"));
    EXPECT_TRUE(worker_woken());
    EXPECT_EQ(query_count(pool(), "SELECT COUNT(*) FROM documents"), 2);
}

TEST_F(ChangeCommandsTest, RetryPutsAFailedDocumentBackOnce) {
    const auto id = import("ACME");
    // The old updated_at is there to be seen changing; with the import's own time a fresh stamp
    // could be hard to tell apart.
    run_sql(pool(),
            "UPDATE documents SET status = 'failed', error = 'model down', attempts = 3, "
            "updated_at = '2000-01-01T00:00:00Z' WHERE id = ?",
            {id});
    (void)worker_woken();

    EXPECT_EQ(call("document_retry", {{"id", id}}), "null");
    EXPECT_EQ(column(id, "status"), "pending");
    EXPECT_EQ(query_count(pool(), "SELECT attempts FROM documents WHERE id = ?", {id}), 0);
    EXPECT_EQ(query_count(pool(), "SELECT error IS NULL FROM documents WHERE id = ?", {id}), 1);
    EXPECT_NE(column(id, "updated_at"), "2000-01-01T00:00:00Z");
    EXPECT_TRUE(worker_woken());

    // The first retry left the document pending, so it no longer qualifies. An unknown id and a
    // status other than failed get the same message.
    EXPECT_EQ(call("document_retry", {{"id", id}}),
              "error: Document not found or not failed: " + id);
    // Failed again, so the refusal that follows can only come from the blank before the id, which
    // this command does not trim.
    run_sql(pool(), "UPDATE documents SET status = 'failed' WHERE id = ?", {id});
    EXPECT_EQ(call("document_retry", {{"id", " " + id}}),
              "error: Document not found or not failed:  " + id);
    EXPECT_FALSE(worker_woken());
}

TEST_F(ChangeCommandsTest, TheQueueStatusAsksForASignInOnlyWithoutAReadableSession) {
    // The reply is compared as text, so the order of its keys is part of what is checked.
    EXPECT_EQ(call("document_queue_status", nlohmann::json::object()),
              R"({"queued":0,"processing":0,"failed":0,"message":"Sign in to extract documents"})");

    const auto pending = import("ACME");
    const auto extracting = import("ACME", "extracting");
    // In another company on purpose: the counts below run over the whole queue and not over one
    // company.
    const auto failed = import("Other", "failed");
    run_sql(pool(), "UPDATE documents SET status = 'extracting' WHERE id = ?", {extracting});
    run_sql(pool(), "UPDATE documents SET status = 'failed' WHERE id = ?", {failed});
    // A session file that exists but cannot be parsed is treated like no session: the message
    // stays and the command does not fail.
    zorvane::testing::write_file(data.path() / auth::session_file_name, "{not a session");
    EXPECT_EQ(call("document_queue_status", nlohmann::json::object()),
              R"({"queued":1,"processing":1,"failed":1,"message":"Sign in to extract documents"})");

    // Expired tokens still count as signed in: the worker refreshes them.
    auth::StoredSession session;
    session.access_token = "expired";
    session.refresh_token = "refresh";
    // One second after the epoch, so the token has long expired whenever the test runs.
    session.expires_at_ms = 1000;
    session.client_id = "client";
    session.api_origin = "https://platform.example";
    ASSERT_TRUE(auth::save_stored_session({context->auth, data.path()}, session).has_value());
    // Once signed in, the message key is left out altogether rather than sent empty.
    EXPECT_EQ(call("document_queue_status", nlohmann::json::object()),
              R"({"queued":1,"processing":1,"failed":1})");
}

TEST_F(ChangeCommandsTest, MarkingForATaskChangesOnlyTheSourceAndAlwaysLogs) {
    const auto id = import("ACME");
    run_sql(pool(),
            "UPDATE documents SET source = 'email', updated_at = '2000-01-01T00:00:00Z' WHERE "
            "id = ?",
            {id});

    // Unlike deletion and retry, this command trims the id; the log entry checked below carries
    // the trimmed form.
    EXPECT_EQ(call("document_request_task", {{"id", " " + id + " "}}), "null");
    EXPECT_EQ(column(id, "source"), "task_upload");
    EXPECT_EQ(column(id, "updated_at"), "2000-01-01T00:00:00Z");
    // An unknown id is no error here. It changes no row but is logged like the other, which makes
    // two lines below.
    EXPECT_EQ(call("document_request_task", {{"id", "no-such-document"}}), "null");

    const auto lines = logged("document marked for a task");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["data"], (nlohmann::json{{"documentId", id}}));
    EXPECT_EQ(lines[0]["level"], "info");
    EXPECT_EQ(lines[0]["source"], "documents");
    EXPECT_EQ(lines[1]["data"], (nlohmann::json{{"documentId", "no-such-document"}}));
}

TEST_F(ChangeCommandsTest, MovingTakesTheIntakeItemsAlongAndLeavesTheLinks) {
    const auto id = import("ACME");
    add_intake_item("item-1", id, "ACME");
    documents::testing::insert_link(pool(), "link-1", id, "ACME", "voucher", "v1");
    run_sql(pool(), "UPDATE documents SET updated_at = '2000-01-01T00:00:00Z' WHERE id = ?", {id});

    // The new company is trimmed before it is stored, and the reply is the document as it stands
    // after the move.
    const auto moved = nlohmann::json::parse(
        call("document_set_company", {{"id", id}, {"company", " Beta Traders "}}));
    EXPECT_EQ(moved["id"], id);
    EXPECT_EQ(moved["company"], "Beta Traders");
    EXPECT_EQ(moved["linkCount"], 1);
    EXPECT_NE(moved["updatedAt"], "2000-01-01T00:00:00Z");
    EXPECT_EQ(query_text(pool(), "SELECT company FROM email_intake_items"), "Beta Traders");
    // The link keeps the company it was made with, yet still counts in the document's linkCount
    // above.
    EXPECT_EQ(query_text(pool(), "SELECT company FROM document_links"), "ACME");

    // To the company it is in already: only updated_at changes.
    run_sql(pool(), "UPDATE documents SET updated_at = '2000-01-01T00:00:00Z' WHERE id = ?", {id});
    const auto again = nlohmann::json::parse(
        call("document_set_company", {{"id", id}, {"company", "Beta Traders"}}));
    EXPECT_EQ(again["company"], "Beta Traders");
    EXPECT_NE(again["updatedAt"], "2000-01-01T00:00:00Z");
}

TEST_F(ChangeCommandsTest, AMoveThatCannotFinishMovesNothing) {
    const auto id = import("ACME");
    add_intake_item("item-1", id, "ACME");
    // The same bytes in Beta: moving the first document there would put one content into that
    // company twice, which is refused.
    const auto same_content = import("Beta");

    // Both arguments are bad here, and the answer names the company, so that check comes before
    // the lookup of the document.
    EXPECT_EQ(call("document_set_company", {{"id", "no-such-id"}, {"company", " \t"}}),
              "error: company is required");
    EXPECT_EQ(call("document_set_company", {{"id", id}, {"company", "Beta"}}),
              "error: This file is already in that company");
    EXPECT_EQ(call("document_set_company", {{"id", " " + id}, {"company", "Gamma"}}),
              "error: Document not found:  " + id);
    EXPECT_EQ(column(id, "company"), "ACME");
    EXPECT_EQ(column(same_content, "company"), "Beta");

    // Makes the move fail at the intake items and not at the document's own row, to show that the
    // two changes stand or fall together.
    run_sql(pool(),
            "CREATE TRIGGER refuse_items BEFORE UPDATE ON email_intake_items BEGIN SELECT "
            "RAISE(ABORT, 'items refused for the test'); END");
    EXPECT_EQ(call("document_set_company", {{"id", id}, {"company", "Gamma"}}),
              "error: items refused for the test");
    // Both rows still say ACME. A document moved without its items would show Gamma here.
    EXPECT_EQ(column(id, "company"), "ACME");
    EXPECT_EQ(query_text(pool(), "SELECT company FROM email_intake_items"), "ACME");
}

}  // namespace
}  // namespace zorvane::intake
