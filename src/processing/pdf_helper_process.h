// Running the PDF helper process (zorvane-pdf) for one job: the only way the program reads
// a PDF. Each job has a process of its own, with limits set before it runs a line of the
// job: wall clock (then SIGKILL), processor time, address space, no core files, no file
// writes, no inherited descriptors, an empty environment, "/" as its folder, and death with
// its parent. With jobs in the settings, the job's process comes from the warm helper
// (pdf_helper_warm.h), which pays the program's start once; without, the helper program
// is started for the job. Its answer is read up to the output limit. Whatever the helper does, the caller
// gets its answer or one failure with a reason, and no child is left behind.
//
// Blocking; call it from the blocking pool. Any number of jobs may run at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "src/processing/pdf_helper_jobs.h"

namespace zorvane::processing {

struct PdfHelperLimits {
    std::chrono::milliseconds wall_time{60'000};
    std::chrono::seconds processor_time{60};
    // 0: no address-space limit.
    std::uint64_t address_space = std::uint64_t{1} << 30;
    std::size_t output = std::size_t{64} << 20;
};

struct PdfHelperSettings {
    std::filesystem::path program;
    PdfHelperLimits limits;
    // Where the running helpers are registered, so that stopping the program ends them, and
    // whose warm helper starts each job's process; null: not registered, and each job
    // starts the helper program itself.
    PdfHelperJobs* jobs = nullptr;
    // Called with the request line before each job of run_pdf_helper_job; empty in the
    // program. Tests make a job throw with it, as nothing the helper answers can, to show
    // what the callers do with a failure nobody foresaw.
    std::function<void(std::string_view operations)> before_job = {};
};

// zorvane-pdf beside the running program (in the build tree too), with the standard limits,
// registered with the program's own jobs.
[[nodiscard]] PdfHelperSettings default_pdf_helper_settings();

enum class PdfHelperFailureKind {
    could_not_start,
    crashed,            // ended by a signal; `signal` says which
    time_limit,         // wall clock or processor time
    memory_limit,
    output_limit,
    stopped,            // exited with a status other than 0 and the memory one
    unreadable_answer,  // exited 0 with an answer that is not the protocol's JSON
    program_stopping,   // ended, or not started, because the program is stopping: "stopped"
};

struct PdfHelperFailure {
    PdfHelperFailureKind kind = PdfHelperFailureKind::crashed;
    int signal = 0;
    // "the PDF reader ran past its 60 s time limit", "the PDF reader crashed (signal 11)", ...
    std::string reason;
};

// Runs one job: writes `request_line` and a line feed, then `pdf`, to the helper's standard
// input; answers everything it wrote to its standard output once it has exited 0.
[[nodiscard]] std::expected<std::string, PdfHelperFailure> run_pdf_helper(
    const PdfHelperSettings& settings, std::string_view request_line, std::string_view pdf);

// run_pdf_helper on a PDF in a file open for reading (a stored document; `pdf_file` stays
// the caller's): the helper is handed the descriptor and maps the file itself, so the
// program neither reads nor copies it, and a job reads only the parts of the file it needs.
[[nodiscard]] std::expected<std::string, PdfHelperFailure> run_pdf_helper_on_file(
    const PdfHelperSettings& settings, std::string_view request_line, int pdf_file);

}  // namespace zorvane::processing
