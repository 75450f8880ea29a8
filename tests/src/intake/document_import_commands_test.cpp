// The import commands through the command runner, and through separate `zorvane call`
// processes for what only processes can show (several of them storing at once).
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>

#include "src/documents/blob_store.h"
#include "src/util/base64.h"
#include "tests/support/command_fixture.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::intake {
namespace {

using zorvane::testing::TempFolder;

const std::string pdf_bytes = "%PDF-1.7\n1 0 obj << >> endobj\n%%EOF\n";

class ImportCommandsTest : public zorvane::testing::CommandFixture {
  protected:
    std::string call(const std::string& command, const nlohmann::json& arguments) {
        return CommandFixture::call(command, arguments.dump());
    }

    std::string write(const std::string& name, const std::string& bytes) {
        const auto path = files_ / name;
        zorvane::testing::write_file(path, bytes);
        return path.string();
    }

    TempFolder files_;
};

TEST_F(ImportCommandsTest, BytesAnswerTheDocumentRecordAndTheSameBytesAnswerItAgain) {
    const auto reply =
        call("document_import_bytes", {{"company", " ACME "},
                                       {"filename", "a.pdf"},
                                       {"mediaType", ""},
                                       {"dataBase64", util::encode_base64(pdf_bytes)},
                                       {"source", ""}});
    const auto record = nlohmann::ordered_json::parse(reply);
    std::vector<std::string> keys;
    for (const auto& item : record.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "company", "sha256", "filename", "mediaType",
                                              "byteSize", "pageCount", "docType", "status", "error",
                                              "source", "linkCount", "createdAt", "updatedAt"}));
    EXPECT_EQ(record["company"], "ACME");
    EXPECT_EQ(record["mediaType"], "application/pdf");
    EXPECT_EQ(record["status"], "pending");
    EXPECT_EQ(record["source"], "chat_attachment");
    EXPECT_EQ(record["sha256"], documents::sha256_hex(pdf_bytes));
    EXPECT_EQ(record["byteSize"], pdf_bytes.size());
    EXPECT_EQ(record["linkCount"], 0);
    EXPECT_TRUE(record["pageCount"].is_null());
    EXPECT_TRUE(record["docType"].is_null());
    EXPECT_TRUE(record["error"].is_null());

    const auto blob = documents::blob_path(data.path(), record["sha256"].get<std::string>());
    EXPECT_EQ(zorvane::testing::read_file(blob.value()), pdf_bytes);

    const auto again =
        call("document_import_bytes", {{"company", "ACME"},
                                       {"filename", "other name.pdf"},
                                       {"mediaType", "application/pdf"},
                                       {"dataBase64", util::encode_base64(pdf_bytes)},
                                       {"source", "email"}});
    EXPECT_EQ(again, reply);
}

TEST_F(ImportCommandsTest, PathsAnswerAListAndStopAtTheFirstFailure) {
    const auto a = write("a.pdf", pdf_bytes);
    const auto missing = (files_ / "missing.pdf").string();
    const auto b = write("b.png", "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(call("document_import_paths", {{"company", "ACME"},
                                             {"paths", nlohmann::json::array({a, missing, b})},
                                             {"source", ""}}),
              "error: Cannot read " + missing + ": No such file or directory (os error 2)");

    const auto reply =
        call("document_import_paths",
             {{"company", "ACME"}, {"paths", nlohmann::json::array({a, b})}, {"source", ""}});
    const auto records = nlohmann::json::parse(reply);
    ASSERT_EQ(records.size(), 2u) << reply;
    EXPECT_EQ(records[0]["filename"], "a.pdf");
    EXPECT_EQ(records[0]["source"], "upload");
    EXPECT_EQ(records[1]["mediaType"], "image/png");
    EXPECT_EQ(call("document_import_paths",
                   {{"company", "ACME"}, {"paths", nlohmann::json::array()}, {"source", ""}}),
              "[]");
}

TEST_F(ImportCommandsTest, PathsFromThePageMustHaveBeenChosen) {
    const auto a = write("a.pdf", pdf_bytes);
    platform::PathGrants grants;
    context->grants = &grants;
    EXPECT_EQ(call("document_import_paths",
                   {{"company", ""}, {"paths", nlohmann::json::array({a})}, {"source", ""}}),
              "error: Cannot read " + a + ": this path was not chosen in this session");
    grants.grant_file(a);
    EXPECT_EQ(nlohmann::json::parse(
                  call("document_import_paths",
                       {{"company", ""}, {"paths", nlohmann::json::array({a})}, {"source", ""}}))
                  .size(),
              1u);
}

TEST_F(ImportCommandsTest, MissingOrIllTypedArgumentsAreRefusedBeforeAnythingIsRead) {
    EXPECT_EQ(call("document_import_bytes", {{"company", "ACME"},
                                             {"filename", "a.pdf"},
                                             {"mediaType", ""},
                                             {"dataBase64", "QUJD"}}),
              "error: invalid args `source` for command `document_import_bytes`: command "
              "document_import_bytes missing required key source");
    EXPECT_EQ(
        call("document_import_paths",
             {{"company", "ACME"}, {"paths", nlohmann::json::object({{"a", 1}})}, {"source", ""}}),
        "error: invalid args `paths` for command `document_import_paths`: invalid type: "
        "map, expected a sequence");
    EXPECT_EQ(
        call("document_import_paths",
             {{"company", "ACME"}, {"paths", nlohmann::json::array({"a.pdf", 7})}, {"source", ""}}),
        "error: invalid args `paths` for command `document_import_paths`: invalid type: "
        "integer `7`, expected a string");
}

// Runs `zorvane call` with the arguments in a file of the test folder.
int run_zorvane_call(const std::filesystem::path& folder, const std::string& name,
                     const std::string& command, const nlohmann::json& arguments,
                     const std::filesystem::path& data) {
    zorvane::testing::write_file(folder / (name + ".json"), arguments.dump());
    const std::string shell = "'" ZORVANE_BINARY "' call " + command + " \"$(cat '" +
                              (folder / (name + ".json")).string() + "')\" --data '" +
                              data.string() + "' >'" + (folder / (name + ".out")).string() +
                              "' 2>'" + (folder / (name + ".err")).string() + "'";
    const int status = std::system(shell.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ImportCommandProcesses, FourProcessesStoringTheSameBytesAnswerOneDocument) {
    TempFolder folder;
    const auto data = folder / "data";
    const auto arguments = nlohmann::json{{"company", "ACME"},
                                          {"filename", "a.pdf"},
                                          {"mediaType", ""},
                                          {"dataBase64", util::encode_base64(pdf_bytes)},
                                          {"source", ""}};
    std::vector<int> exit_codes(4, -1);
    {
        std::vector<std::jthread> processes;
        for (std::size_t index = 0; index < exit_codes.size(); ++index) {
            processes.emplace_back([&, index] {
                exit_codes[index] = run_zorvane_call(folder.path(), "p" + std::to_string(index),
                                                     "document_import_bytes", arguments, data);
            });
        }
    }
    std::set<std::string> ids;
    for (std::size_t index = 0; index < exit_codes.size(); ++index) {
        const auto name = "p" + std::to_string(index);
        ASSERT_EQ(exit_codes[index], 0) << zorvane::testing::read_file(folder / (name + ".err"));
        ids.insert(
            nlohmann::json::parse(zorvane::testing::read_file(folder / (name + ".out")))["id"]
                .get<std::string>());
    }
    EXPECT_EQ(ids.size(), 1u);
}

TEST(ImportCommandProcesses, AFifoNamedOnTheCommandLineFailsAtOnce) {
    TempFolder folder;
    const auto fifo = folder / "pipe.pdf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto code = run_zorvane_call(
        folder.path(), "fifo", "document_import_paths",
        {{"company", ""}, {"paths", nlohmann::json::array({fifo.string()})}, {"source", ""}},
        folder / "data");
    EXPECT_EQ(code, 1);
    EXPECT_EQ(zorvane::testing::read_file(folder / "fifo.err"),
              "Cannot read " + fifo.string() + ": not a regular file\n");
}

}  // namespace
}  // namespace zorvane::intake
