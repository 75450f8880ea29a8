// The program's side of the helper process against a stand-in that misbehaves on request:
// each misbehaviour ends in its own failure within a shortened limit, no child is left
// behind, and the next job runs normally.
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "src/processing/pdf_helper_answer.h"
#include "src/processing/pdf_helper_process.h"
#include "tests/src/processing/pdf_helper_standin.h"
#include "tests/support/file_text.h"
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

// This process's children, from every thread's list in /proc.
std::set<pid_t> our_children() {
    std::set<pid_t> children;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::istringstream list(testing::read_file(task.path() / "children"));
        for (pid_t child = 0; list >> child;) {
            children.insert(child);
        }
    }
    return children;
}

// The child of this process with the given name, or 0. The warm helper, its jobs' processes
// and the process it made ready for the next job share a command line but not a name.
pid_t child_named(std::string_view wanted) {
    for (const pid_t child : our_children()) {
        const auto folder = std::filesystem::path("/proc") / std::to_string(child);
        const std::string name = testing::read_file(folder / "comm");
        if (name == std::string(wanted) + "\n" &&
            testing::read_file(folder / "stat").find(") Z ") == std::string::npos) {
            return child;
        }
    }
    return 0;
}

pid_t warm_helper_running() { return child_named("zorvane-pdf-wm"); }

// The children of this process that have ended and were not waited for.
std::set<pid_t> zombie_children() {
    std::set<pid_t> zombies;
    for (const pid_t child : our_children()) {
        const std::string stat =
            testing::read_file(std::filesystem::path("/proc") / std::to_string(child) / "stat");
        if (const auto end = stat.rfind(')');
            end != std::string::npos && stat.substr(end, 3) == ") Z") {
            zombies.insert(child);
        }
    }
    return zombies;
}

// Waits until a child of this process stops (the stand-in's processes stop themselves on a
// sign) and gives its id, leaving it to be waited for.
pid_t next_stopped_child() {
    siginfo_t info{};
    while (waitid(P_ALL, 0, &info, WSTOPPED | WNOWAIT) != 0) {
        if (errno != EINTR) {
            return 0;
        }
    }
    return info.si_pid;
}

// Kills a process and waits until it has ended (without waiting for it as its parent).
void kill_and_see_it_end(pid_t process) {
    const int watch = static_cast<int>(syscall(SYS_pidfd_open, process, 0));
    ASSERT_GE(watch, 0);
    ASSERT_EQ(::kill(process, SIGKILL), 0);
    pollfd ended{watch, POLLIN, 0};
    while (poll(&ended, 1, -1) < 0 && errno == EINTR) {
    }
    ::close(watch);
}

// The process made ready for the next job (made just after a job is handed over), or 0 when
// none shows within two seconds.
pid_t ready_process() {
    for (int round = 0; round < 200; ++round) {
        if (const pid_t ready = child_named("zorvane-pdf-rdy"); ready != 0) {
            return ready;
        }
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

struct Misbehaviour {
    const char* request;
    PdfHelperLimits limits;
    PdfHelperFailureKind kind;
    std::string reason;
};

std::vector<Misbehaviour> misbehaviours() {
    // The memory and processor cases must end on their own limit; their wall clock is only a
    // guard. On a loaded machine a second of processor time can take many seconds to get.
    PdfHelperLimits small_memory;
    small_memory.address_space = std::uint64_t{128} << 20;
    small_memory.wall_time = 120s;
    PdfHelperLimits small_output;
    small_output.output = std::size_t{1} << 20;
    PdfHelperLimits short_processor;
    short_processor.processor_time = 1s;
    short_processor.wall_time = 120s;
    return {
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
}

void expect_failure(const std::expected<PdfHelperAnswer, PdfHelperFailure>& answer,
                    const Misbehaviour& c) {
    ASSERT_FALSE(answer.has_value()) << c.request;
    EXPECT_EQ(answer.error().kind, c.kind) << c.request;
    if (!c.reason.empty()) {
        EXPECT_EQ(answer.error().reason, c.reason) << c.request;
    } else {
        EXPECT_TRUE(answer.error().reason.starts_with("the PDF reader's answer could not be read: "))
            << answer.error().reason;
    }
}

// A case on the 1.5 s wall clock ends well before the 10 s a silent warm helper is given, so
// it was not waited out. The others name their own limit in the reason, which only the job
// process's end gives; how long a loaded machine takes to reach that limit is not timed.
void expect_prompt_end(std::chrono::steady_clock::duration took, const Misbehaviour& c) {
    if (c.limits.wall_time == PdfHelperLimits{}.wall_time) {
        EXPECT_LT(took, 8s) << c.request;
    }
}

PdfHelperSettings misbehaving(const Misbehaviour& c, PdfHelperJobs* jobs = nullptr) {
    PdfHelperSettings settings{ZORVANE_PDF_STANDIN, c.limits, jobs};
    if (settings.limits.wall_time == PdfHelperLimits{}.wall_time) {
        settings.limits.wall_time = 1500ms;
    }
    return settings;
}

TEST(PdfHelperProcess, EachMisbehaviourEndsInItsOwnFailure) {
    for (const Misbehaviour& c : misbehaviours()) {
        const auto started = std::chrono::steady_clock::now();
        const auto answer = run_pdf_helper_job(misbehaving(c), c.request, "%PDF-1.7 bytes");
        const auto took = std::chrono::steady_clock::now() - started;
        expect_failure(answer, c);
        expect_prompt_end(took, c);
        EXPECT_TRUE(no_child_left()) << c.request;
    }
    // The caller goes on: the next job answers normally.
    const auto answer = run_pdf_helper_job(standin(), "plain", "x");
    ASSERT_TRUE(answer.has_value()) << answer.error().reason;
    EXPECT_EQ(answer->plain_text, PdfOperationResult<std::string>("  plain words  "));
}

// From the warm helper, each misbehaviour ends only its own job's process, with the same
// failure as a helper started for the job: the warm helper stays, the limits apply per job,
// and the next job answers normally.
TEST(WarmPdfHelper, EachMisbehaviourEndsOnlyItsJob) {
    std::optional<PdfHelperJobs> jobs(std::in_place);
    const auto first = run_pdf_helper_job(PdfHelperSettings{ZORVANE_PDF_STANDIN, {}, &*jobs}, "plain", "x");
    ASSERT_TRUE(first.has_value()) << first.error().reason;
    const pid_t warm = warm_helper_running();
    ASSERT_NE(warm, 0);
    for (const Misbehaviour& c : misbehaviours()) {
        const auto started = std::chrono::steady_clock::now();
        const auto answer = run_pdf_helper_job(misbehaving(c, &*jobs), c.request, "%PDF-1.7 bytes");
        const auto took = std::chrono::steady_clock::now() - started;
        expect_failure(answer, c);
        expect_prompt_end(took, c);
        EXPECT_EQ(our_children(), (std::set<pid_t>{warm, ready_process()})) << c.request;
    }
    const auto answer = run_pdf_helper_job(PdfHelperSettings{ZORVANE_PDF_STANDIN, {}, &*jobs}, "plain", "x");
    ASSERT_TRUE(answer.has_value()) << answer.error().reason;
    EXPECT_EQ(answer->plain_text, PdfOperationResult<std::string>("  plain words  "));
    EXPECT_EQ(warm_helper_running(), warm);
    jobs.reset();
    EXPECT_TRUE(no_child_left());
}

// Every job has a fresh process: what one job leaves in its process (a count, the bytes it
// was sent) never reaches the next.
TEST(WarmPdfHelper, NoJobSeesAnEarlierOne) {
    PdfHelperJobs jobs;
    const PdfHelperSettings settings{ZORVANE_PDF_STANDIN, {}, &jobs};
    std::set<pid_t> processes;
    for (const char* input : {"first secret", "second secret", "third"}) {
        const auto answer = run_pdf_helper(settings, "jobs", input);
        ASSERT_TRUE(answer.has_value()) << answer.error().reason;
        EXPECT_EQ(*answer, R"({"plain":{"text":"1 "}})");
    }
    EXPECT_NE(warm_helper_running(), 0);
}

// A warm helper that has died (killed between jobs) is started again for the next job; a job
// already running is the program's child and finishes whatever happens to the warm helper.
TEST(WarmPdfHelper, AWarmHelperThatDiesIsStartedAgain) {
    std::optional<PdfHelperJobs> jobs(std::in_place);
    const PdfHelperSettings settings{ZORVANE_PDF_STANDIN, {}, &*jobs};
    ASSERT_TRUE(run_pdf_helper(settings, "plain", "x").has_value());
    const pid_t first = warm_helper_running();
    ASSERT_NE(first, 0);

    std::expected<std::string, PdfHelperFailure> running;
    std::thread job([&] { running = run_pdf_helper(settings, "pause", "x"); });
    std::this_thread::sleep_for(150ms);
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    job.join();
    ASSERT_TRUE(running.has_value()) << running.error().reason;
    EXPECT_EQ(*running, R"({"plain":{"text":"  plain words  "}})");

    for (int round = 0; round < 2; ++round) {
        const auto answer = run_pdf_helper(settings, "plain", "x");
        ASSERT_TRUE(answer.has_value()) << answer.error().reason;
    }
    const pid_t second = warm_helper_running();
    EXPECT_NE(second, 0);
    EXPECT_NE(second, first);
    // The dead one and the process it had made ready were waited for: this process has only
    // the new warm helper and its ready process as children.
    EXPECT_EQ(our_children(), (std::set<pid_t>{second, ready_process()}));
    jobs.reset();
    EXPECT_TRUE(no_child_left());
}

// A warm helper that dies right after starting a job's process leaves no job unknown: the
// job's process gives the program its id itself, so the job runs to its answer and is waited
// for, and the next job starts a new warm helper.
TEST(WarmPdfHelper, AJobOutlivesAWarmHelperThatDiesAsItStartsIt) {
    std::optional<PdfHelperJobs> jobs(std::in_place);
    PdfHelperLimits dying;
    dying.processor_time = std::chrono::seconds(standin_dies_after_start_seconds);
    const auto answer = run_pdf_helper(PdfHelperSettings{ZORVANE_PDF_STANDIN, dying, &*jobs}, "plain", "x");
    ASSERT_TRUE(answer.has_value()) << answer.error().reason;
    EXPECT_EQ(*answer, R"({"plain":{"text":"  plain words  "}})");

    const auto next = run_pdf_helper(PdfHelperSettings{ZORVANE_PDF_STANDIN, {}, &*jobs}, "plain", "y");
    ASSERT_TRUE(next.has_value()) << next.error().reason;
    // The dead warm helper, the process it had made ready and the first job's process were
    // waited for: only the new warm helper and its ready process are left.
    const pid_t second = warm_helper_running();
    EXPECT_NE(second, 0);
    EXPECT_EQ(our_children(), (std::set<pid_t>{second, ready_process()}));
    jobs.reset();
    EXPECT_TRUE(no_child_left());
}

// A job's process killed before it answers (it stops itself on the stand-in's sign, and is
// killed there) fails its job as a crash, and is waited for at once: no child of this
// process is left ended and unwaited for, whether the process had been made ready before
// the job came or was started for it because the ready one had gone (which is waited for
// too).
TEST(WarmPdfHelper, AJobProcessKilledBeforeItAnswersIsWaitedForAtOnce) {
    for (const bool ready_process_gone : {false, true}) {
        SCOPED_TRACE(ready_process_gone ? "started for the job" : "made ready before the job");
        std::optional<PdfHelperJobs> jobs(std::in_place);
        const PdfHelperSettings settings{ZORVANE_PDF_STANDIN, {}, &*jobs};
        ASSERT_TRUE(run_pdf_helper(settings, "plain", "x").has_value());
        if (ready_process_gone) {
            const pid_t ready = ready_process();
            ASSERT_NE(ready, 0);
            kill_and_see_it_end(ready);
        }
        PdfHelperLimits stopping;
        stopping.processor_time = std::chrono::seconds(standin_job_stops_seconds);
        std::expected<std::string, PdfHelperFailure> killed;
        std::thread job([&] {
            killed = run_pdf_helper(PdfHelperSettings{ZORVANE_PDF_STANDIN, stopping, &*jobs},
                                    "plain", "x");
        });
        const pid_t held = next_stopped_child();
        ASSERT_NE(held, 0);
        kill_and_see_it_end(held);
        job.join();
        ASSERT_FALSE(killed.has_value());
        EXPECT_EQ(killed.error().kind, PdfHelperFailureKind::crashed);
        EXPECT_EQ(killed.error().reason, "the PDF reader crashed (signal 9)");
        EXPECT_EQ(zombie_children(), std::set<pid_t>{});

        const auto next = run_pdf_helper(settings, "plain", "y");
        ASSERT_TRUE(next.has_value()) << next.error().reason;
        EXPECT_EQ(zombie_children(), std::set<pid_t>{});
        jobs.reset();
        EXPECT_TRUE(no_child_left());
    }
}

// A process made ready for the next job that is killed before it has said a word is known
// all the same (the warm helper names it as it makes it): the next job runs in a fresh
// process and the dead one is waited for with it.
TEST(WarmPdfHelper, AReadyProcessKilledBeforeItAnnouncesItselfIsWaitedFor) {
    std::optional<PdfHelperJobs> jobs(std::in_place);
    PdfHelperLimits stop_next;
    stop_next.processor_time = std::chrono::seconds(standin_next_ready_stops_seconds);
    ASSERT_TRUE(
        run_pdf_helper(PdfHelperSettings{ZORVANE_PDF_STANDIN, stop_next, &*jobs}, "plain", "x")
            .has_value());
    const pid_t held = next_stopped_child();
    ASSERT_NE(held, 0);
    kill_and_see_it_end(held);

    const auto answer =
        run_pdf_helper(PdfHelperSettings{ZORVANE_PDF_STANDIN, {}, &*jobs}, "pid", "x");
    ASSERT_TRUE(answer.has_value()) << answer.error().reason;
    EXPECT_NE(*answer, R"({"plain":{"text":")" + std::to_string(held) + R"("}})");
    EXPECT_EQ(zombie_children(), std::set<pid_t>{});
    jobs.reset();
    EXPECT_TRUE(no_child_left());
}

// Each job runs in the process the warm helper made ready for it before it came, never in
// one that ran another job; a ready process that has gone is replaced, and the job still
// runs. Every process made is waited for when the warm helper ends.
TEST(WarmPdfHelper, EachJobRunsInTheProcessMadeReadyForIt) {
    std::optional<PdfHelperJobs> jobs(std::in_place);
    const PdfHelperSettings settings{ZORVANE_PDF_STANDIN, {}, &*jobs};
    ASSERT_TRUE(run_pdf_helper(settings, "plain", "x").has_value());
    std::set<std::string> used;
    for (int round = 0; round < 3; ++round) {
        const pid_t ready = ready_process();
        ASSERT_NE(ready, 0);
        const auto answer = run_pdf_helper(settings, "pid", "x");
        ASSERT_TRUE(answer.has_value()) << answer.error().reason;
        EXPECT_EQ(*answer, R"({"plain":{"text":")" + std::to_string(ready) + R"("}})");
        EXPECT_TRUE(used.insert(*answer).second) << "two jobs in one process";
    }

    const pid_t gone = ready_process();
    ASSERT_NE(gone, 0);
    ASSERT_EQ(::kill(gone, SIGKILL), 0);
    const auto answer = run_pdf_helper(settings, "pid", "x");
    ASSERT_TRUE(answer.has_value()) << answer.error().reason;
    EXPECT_NE(*answer, R"({"plain":{"text":")" + std::to_string(gone) + R"("}})");
    EXPECT_NE(ready_process(), 0);
    jobs.reset();
    EXPECT_TRUE(no_child_left());
}

// The warm helper (and every job's process) ends with the thread that started it, so it is
// never started from a caller's thread: the caller that ran the first job may end, and the
// warm helper and the jobs of other threads live on.
TEST(WarmPdfHelper, OutlivesTheThreadOfTheFirstJob) {
    PdfHelperJobs jobs;
    const PdfHelperSettings settings{ZORVANE_PDF_STANDIN, {}, &jobs};
    std::thread([&] { ASSERT_TRUE(run_pdf_helper(settings, "plain", "x").has_value()); }).join();
    const pid_t warm = warm_helper_running();
    ASSERT_NE(warm, 0);
    std::expected<std::string, PdfHelperFailure> running;
    std::thread job([&] { running = run_pdf_helper(settings, "pause", "x"); });
    std::this_thread::sleep_for(100ms);
    std::thread([&] { ASSERT_TRUE(run_pdf_helper(settings, "plain", "y").has_value()); }).join();
    job.join();
    ASSERT_TRUE(running.has_value()) << running.error().reason;
    EXPECT_EQ(warm_helper_running(), warm);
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
    PdfHelperJobs jobs;
    for (PdfHelperJobs* warm : {static_cast<PdfHelperJobs*>(nullptr), &jobs}) {
        SCOPED_TRACE(warm == nullptr ? "started per job" : "from the warm helper");
        const testing::TempFolder folder;
        const auto target = folder / "made-by-the-reader";
        const PdfHelperSettings probe{ZORVANE_PDF_SANDBOX_PROBE, {}, warm};

        const auto sandboxed = run_pdf_helper(probe, "probe", target.string());
        ASSERT_FALSE(sandboxed.has_value()) << *sandboxed;
        EXPECT_EQ(sandboxed.error().kind, PdfHelperFailureKind::stopped);
        // Status 65: every attempt was refused.
        EXPECT_EQ(sandboxed.error().reason, "the PDF reader stopped with exit status 65");
        EXPECT_FALSE(std::filesystem::exists(target));
        const std::set<pid_t> helpers =
            warm == nullptr ? std::set<pid_t>{}
                            : std::set<pid_t>{warm_helper_running(), ready_process()};
        EXPECT_EQ(our_children(), helpers);

        const auto unsandboxed = run_pdf_helper(probe, "probe-unsandboxed", target.string());
        ASSERT_TRUE(unsandboxed.has_value()) << unsandboxed.error().reason;
        EXPECT_EQ(*unsandboxed, R"({"plain":{"text":"open socket fork "}})");
        EXPECT_TRUE(std::filesystem::exists(target));
    }
}

// The process as the kernel shows it while the sandbox is on: no new privileges, a seccomp
// filter, no processes. The real helper reads a PDF inside it (the reader's tests).
TEST(PdfHelperProcess, TheHelperRunsWithNoNewPrivilegesAndAFilter) {
    PdfHelperJobs jobs;
    for (PdfHelperJobs* warm : {static_cast<PdfHelperJobs*>(nullptr), &jobs}) {
        const PdfHelperSettings probe{ZORVANE_PDF_SANDBOX_PROBE, {}, warm};
        const testing::TempFolder folder;
        const auto answer = run_pdf_helper(probe, "status", (folder / "x").string());
        ASSERT_TRUE(answer.has_value()) << answer.error().reason;
        EXPECT_NE(answer->find("NoNewPrivs:\\t1"), std::string::npos) << *answer;
        EXPECT_NE(answer->find("Seccomp:\\t2"), std::string::npos) << *answer;
        EXPECT_NE(answer->find("Max processes             0"), std::string::npos) << *answer;
        // The job's own limits, set by its process after the warm helper started it.
        EXPECT_NE(answer->find("Max cpu time              60                   61"),
                  std::string::npos) << *answer;
    }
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
