// The program's side of the helper process against a stand-in that misbehaves on request:
// each misbehaviour ends in its own failure within a shortened limit, no child is left
// behind, and the next job runs normally.
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "src/processing/pdf_helper_answer.h"
#include "src/processing/pdf_helper_process.h"
#include "tests/support/temp_folder.h"

namespace zorvane::processing {
namespace {

using namespace std::chrono_literals;

PdfHelperSettings standin(PdfHelperLimits limits = {}) {
    limits.wall_time = std::min(limits.wall_time, std::chrono::milliseconds(1500));
    return {ZORVANE_PDF_STANDIN, limits};
}

bool no_child_left() {
    return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

TEST(PdfHelperProcess, EachMisbehaviourEndsInItsOwnFailure) {
    PdfHelperLimits small_memory;
    small_memory.address_space = std::uint64_t{128} << 20;
    small_memory.wall_time = 10s;
    PdfHelperLimits small_output;
    small_output.output = std::size_t{1} << 20;
    PdfHelperLimits short_processor;
    short_processor.processor_time = 1s;
    short_processor.wall_time = 10s;
    struct Case {
        const char* request;
        PdfHelperLimits limits;
        PdfHelperFailureKind kind;
        std::string reason;
    };
    const Case cases[] = {
        {"crash", {}, PdfHelperFailureKind::crashed, "the PDF reader crashed (signal 11)"},
        {"hang", {}, PdfHelperFailureKind::time_limit, "the PDF reader ran past its 1.5 s time limit"},
        {"linger", {}, PdfHelperFailureKind::time_limit,
         "the PDF reader ran past its 1.5 s time limit"},
        {"spin", short_processor, PdfHelperFailureKind::time_limit,
         "the PDF reader ran past its 1 s processor time limit"},
        {"allocate", small_memory, PdfHelperFailureKind::memory_limit,
         "the PDF reader ran past its 128 MiB memory limit"},
        {"flood", small_output, PdfHelperFailureKind::output_limit,
         "the PDF reader's answer ran past its 1 MiB limit"},
        {"broken", {}, PdfHelperFailureKind::unreadable_answer, ""},
    };
    for (const Case& c : cases) {
        PdfHelperSettings settings{ZORVANE_PDF_STANDIN, c.limits};
        if (settings.limits.wall_time == PdfHelperLimits{}.wall_time) {
            settings.limits.wall_time = 1500ms;
        }
        const auto started = std::chrono::steady_clock::now();
        const auto answer = run_pdf_helper_job(settings, c.request, "%PDF-1.7 bytes");
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(answer.has_value()) << c.request;
        EXPECT_EQ(answer.error().kind, c.kind) << c.request;
        if (!c.reason.empty()) {
            EXPECT_EQ(answer.error().reason, c.reason) << c.request;
        } else {
            EXPECT_TRUE(answer.error().reason.starts_with("the PDF reader's answer could not be read: "))
                << answer.error().reason;
        }
        EXPECT_LT(took, 8s) << c.request;
        EXPECT_TRUE(no_child_left()) << c.request;
    }
    // The caller goes on: the next job answers normally.
    const auto answer = run_pdf_helper_job(standin(), "plain", "x");
    ASSERT_TRUE(answer.has_value()) << answer.error().reason;
    EXPECT_EQ(answer->plain_text, PdfOperationResult<std::string>("  plain words  "));
}

TEST(PdfHelperProcess, SendsTheWholeInputAndSurvivesAHelperThatStopsReading) {
    const std::string big(26'214'400, 'p');
    // 25 MiB through a socket can take a while on a busy machine: the standard time limit.
    const PdfHelperSettings patient{ZORVANE_PDF_STANDIN, {}};
    const auto echoed = run_pdf_helper(patient, "echo", big);
    ASSERT_TRUE(echoed.has_value()) << echoed.error().reason;
    EXPECT_EQ(*echoed, "{\"plain\":{\"text\":\"26214400\"}}");

    // The helper answers without reading 25 MiB: sending ends quietly, no SIGPIPE.
    const auto early = run_pdf_helper(patient, "early", big);
    ASSERT_TRUE(early.has_value()) << early.error().reason;
    EXPECT_EQ(*early, "{}");
    EXPECT_TRUE(no_child_left());
}

// Stopping the program ends its running helpers at once, whatever their time limit, and
// refuses new ones: each job fails with "stopped".
TEST(PdfHelperProcess, StoppingEndsRunningHelpersAndRefusesNewOnes) {
    PdfHelperJobs jobs;
    const PdfHelperSettings patient{ZORVANE_PDF_STANDIN, {}, &jobs};
    std::vector<std::expected<std::string, PdfHelperFailure>> answers(3);
    std::vector<std::thread> threads;
    for (auto& answer : answers) {
        threads.emplace_back([&patient, &answer] { answer = run_pdf_helper(patient, "hang", "x"); });
    }
    // The helpers have started and read their input once the jobs are registered.
    std::this_thread::sleep_for(500ms);
    const auto stopped_at = std::chrono::steady_clock::now();
    jobs.stop();
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 2s);
    for (const auto& answer : answers) {
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error().kind, PdfHelperFailureKind::program_stopping);
        EXPECT_EQ(answer.error().reason, "stopped");
    }
    EXPECT_TRUE(no_child_left());

    const auto started = std::chrono::steady_clock::now();
    const auto late = run_pdf_helper(patient, "plain", "x");
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error().reason, "stopped");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_TRUE(no_child_left());

    // Other jobs (another program's, in this test) run on.
    const auto other = run_pdf_helper_job(standin(), "plain", "x");
    ASSERT_TRUE(other.has_value()) << other.error().reason;
}

// Where the helper would parse, a PDF that took over the reader could try to create a file
// or reach the network: in the sandbox both are refused (and starting a process too), the
// job fails and nothing is created. Without the sandbox the same attempts succeed.
TEST(PdfHelperProcess, TheSandboxRefusesFilesNetworkAndProcesses) {
    const testing::TempFolder folder;
    const auto target = folder / "made-by-the-reader";
    const PdfHelperSettings probe{ZORVANE_PDF_SANDBOX_PROBE, {}};

    const auto sandboxed = run_pdf_helper(probe, "probe", target.string());
    ASSERT_FALSE(sandboxed.has_value()) << *sandboxed;
    EXPECT_EQ(sandboxed.error().kind, PdfHelperFailureKind::stopped);
    // Status 65: every attempt was refused.
    EXPECT_EQ(sandboxed.error().reason, "the PDF reader stopped with exit status 65");
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(no_child_left());

    const auto unsandboxed = run_pdf_helper(probe, "probe-unsandboxed", target.string());
    ASSERT_TRUE(unsandboxed.has_value()) << unsandboxed.error().reason;
    EXPECT_EQ(*unsandboxed, R"({"plain":{"text":"open socket fork "}})");
    EXPECT_TRUE(std::filesystem::exists(target));
}

// The process as the kernel shows it while the sandbox is on: no new privileges, a seccomp
// filter, no processes. The real helper reads a PDF inside it (the reader's tests).
TEST(PdfHelperProcess, TheHelperRunsWithNoNewPrivilegesAndAFilter) {
    const PdfHelperSettings probe{ZORVANE_PDF_SANDBOX_PROBE, {}};
    const testing::TempFolder folder;
    const auto answer = run_pdf_helper(probe, "status", (folder / "x").string());
    ASSERT_TRUE(answer.has_value()) << answer.error().reason;
    EXPECT_NE(answer->find("NoNewPrivs:\\t1"), std::string::npos) << *answer;
    EXPECT_NE(answer->find("Seccomp:\\t2"), std::string::npos) << *answer;
    EXPECT_NE(answer->find("Max processes             0"), std::string::npos) << *answer;
}

TEST(PdfHelperProcess, AMissingProgramCannotStart) {
    const auto answer = run_pdf_helper({"/nonexistent/zorvane-pdf", {}}, "plain", "x");
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind, PdfHelperFailureKind::could_not_start);
    EXPECT_EQ(answer.error().reason,
              "the PDF reader could not be started: /nonexistent/zorvane-pdf: No such file or directory");
}

TEST(PdfHelperProcess, ARelativeProgramPathNamesTheProgramFromHere) {
    // The helper starts in "/", so the path is made absolute before it starts.
    const auto relative = std::filesystem::relative(ZORVANE_PDF_STANDIN);
    ASSERT_TRUE(relative.is_relative());
    const auto answer = run_pdf_helper({relative, {}}, "plain", "x");
    ASSERT_TRUE(answer.has_value()) << answer.error().reason;
}

TEST(PdfHelperProcess, AnswersAreReadStrictly) {
    struct Case {
        const char* json;
        bool readable;
    };
    const Case cases[] = {
        {"{}", true},
        {R"({"detect":{"classification":"scanned","pagesNeedingOcr":[1,2],"pageCount":2}})", true},
        {R"({"detect":{"error":"no objects found"},"plain":{"text":""}})", true},
        {R"({"layout":{"markdown":"x"},"other":1})", true},
        {R"({"detect":{"classification":"blurry","pagesNeedingOcr":[],"pageCount":1}})", false},
        {R"({"detect":{"classification":"mixed","pagesNeedingOcr":[-1],"pageCount":1}})", false},
        {R"({"detect":{"classification":"mixed","pagesNeedingOcr":[4294967296],"pageCount":1}})", false},
        {R"({"detect":{"classification":"mixed","pagesNeedingOcr":[]}})", false},
        {R"({"plain":{"text":5}})", false},
        {R"({"plain":{"error":null}})", false},
        {R"({"plain":"text"})", false},
        {"[]", false},
        {"", false},
        {"{\"plain\":{\"text\":\"a\"}} trailing", false},
        {R"({"convert":{"classification":"text_based","pagesNeedingOcr":[],"pageCount":1,"pagesWithTables":[1],"pagesWithColumns":[],"isComplex":false,"hasEncodingIssues":true,"markdown":null}})", true},
        {R"({"convert":{"error":"no objects found"}})", true},
        {R"({"convert":{"classification":"text_based","pagesNeedingOcr":[],"pageCount":1,"pagesWithTables":[1],"pagesWithColumns":[],"isComplex":false,"hasEncodingIssues":true}})", false},
        {R"({"convert":{"classification":"text_based","pagesNeedingOcr":[],"pageCount":1,"pagesWithTables":[1],"pagesWithColumns":[],"isComplex":0,"hasEncodingIssues":true,"markdown":""}})", false},
        {R"({"convert":{"classification":"text_based","pagesNeedingOcr":[],"pageCount":1,"pagesWithTables":[-1],"pagesWithColumns":[],"isComplex":false,"hasEncodingIssues":true,"markdown":""}})", false},
        {R"({"convert":{"classification":"text_based","pagesNeedingOcr":[],"pageCount":1,"pagesWithTables":[],"pagesWithColumns":{},"isComplex":false,"hasEncodingIssues":true,"markdown":""}})", false},
        {R"({"convert":{"classification":"text_based","pagesNeedingOcr":[],"pageCount":1,"pagesWithTables":[],"pagesWithColumns":[],"isComplex":false,"hasEncodingIssues":true,"markdown":7}})", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_pdf_helper_answer(c.json).has_value(), c.readable) << c.json;
    }
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(read_pdf_helper_answer(deep).has_value());

    const auto answer = read_pdf_helper_answer(
        R"({"detect":{"classification":"scanned","pagesNeedingOcr":[1,2],"pageCount":2},"plain":{"error":"bad xref"}})");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->detection,
              PdfOperationResult<PdfDetection>(PdfDetection{"scanned", {1, 2}, 2}));
    EXPECT_EQ(answer->plain_text, PdfOperationResult<std::string>(std::unexpected("bad xref")));
    EXPECT_FALSE(answer->layout_markdown.has_value());

    const auto converted = read_pdf_helper_answer(
        R"({"convert":{"classification":"mixed","pagesNeedingOcr":[2],"pageCount":2,"pagesWithTables":[1],"pagesWithColumns":[1,2],"isComplex":true,"hasEncodingIssues":false,"markdown":"# Title"}})");
    ASSERT_TRUE(converted.has_value());
    EXPECT_EQ(converted->conversion,
              PdfOperationResult<PdfConversion>(PdfConversion{
                  PdfDetection{"mixed", {2}, 2}, {1}, {1, 2}, true, false, "# Title"}));
}

}  // namespace
}  // namespace zorvane::processing
