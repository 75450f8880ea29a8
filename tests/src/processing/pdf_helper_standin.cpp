// A stand-in for zorvane-pdf that misbehaves on request, for the tests of the program's side
// of the helper. Built without sanitizers, so it runs under a real address-space limit. The
// request line names what to do:
//   crash, hang, spin, allocate, flood, broken, early (answer without reading the input),
//   linger (close the answer, then hang), echo (answer the size of the input after the
//   line), detect, convert and plain (plausible answers), layout (crash: the one step of
//   the preview that breaks down, and any request for the worker's layout text); these
//   three hang instead when the input after the line is "hang"; pause (plain after half a
//   second); jobs (how many jobs this
//   process has run, itself included, and what the previous one was sent: always 1 and
//   nothing when every job has a process of its own).
// Started with "--warm" it serves jobs the way zorvane-pdf does (src/pdf_worker/warm_helper.h);
// its warm helper dies, or the processes it makes stop, on signs (pdf_helper_standin.h).
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "src/pdf_worker/warm_helper.h"
#include "src/processing/pdf_helper_protocol.h"
#include "tests/src/processing/pdf_helper_standin.h"

namespace {

void write_text(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (written <= 0) {
            _exit(1);
        }
        done += static_cast<std::size_t>(written);
    }
}

std::string read_all() {
    std::string input;
    char buffer[65536];
    ssize_t count = 0;
    while ((count = read(STDIN_FILENO, buffer, sizeof buffer)) > 0) {
        input.append(buffer, static_cast<std::size_t>(count));
    }
    return input;
}

[[noreturn]] void hang() {
    while (true) {
        pause();
    }
}

// What an earlier job could have left behind in this process.
int jobs_run = 0;
std::string previous_input;

int run_job() {
    ++jobs_run;
    char first[256] = {};
    std::size_t length = 0;
    while (length + 1 < sizeof first && read(STDIN_FILENO, first + length, 1) == 1 &&
           first[length] != '\n') {
        ++length;
    }
    const std::string line(first, length);
    if (line == "early") {
        write_text("{}");
        return 0;
    }
    const std::string rest = read_all();
    if (line == "jobs") {
        write_text("{\"plain\":{\"text\":\"" + std::to_string(jobs_run) + " " + previous_input +
                   "\"}}");
        previous_input = rest;
        return 0;
    }
    previous_input = rest;
    if ((line == "convert" || line == "layout" || line == "plain") && rest == "hang") {
        hang();
    }
    if (line == "crash") {
        std::raise(SIGSEGV);
    } else if (line == "hang") {
        hang();
    } else if (line == "spin") {
        volatile unsigned long counter = 0;
        while (true) {
            counter = counter + 1;
        }
    } else if (line == "allocate") {
        std::vector<char*> blocks;
        while (true) {
            char* block = new char[16 << 20];
            std::memset(block, 1, 16 << 20);
            blocks.push_back(block);
        }
    } else if (line == "flood") {
        const std::string chunk(1 << 16, 'x');
        while (true) {
            write_text(chunk);
        }
    } else if (line == "broken") {
        write_text("{\"plain\":{\"text\":\"cut sho");
    } else if (line == "linger") {
        close(STDOUT_FILENO);
        hang();
    } else if (line == "pid") {
        write_text("{\"plain\":{\"text\":\"" + std::to_string(getpid()) + "\"}}");
    } else if (line == "echo") {
        write_text("{\"plain\":{\"text\":\"" + std::to_string(rest.size()) + "\"}}");
    } else if (line == "detect") {
        write_text("{\"detect\":{\"classification\":\"text_based\",\"pagesNeedingOcr\":[],\"pageCount\":1}}");
    } else if (line == "convert") {
        write_text("{\"convert\":{\"classification\":\"text_based\",\"pagesNeedingOcr\":[],"
                   "\"pageCount\":1,\"pagesWithTables\":[],\"pagesWithColumns\":[],"
                   "\"isComplex\":false,\"hasEncodingIssues\":false,\"markdown\":\"stand-in words\"}}");
    } else if (line == "layout" || line.find("layout-when-text-based") != std::string::npos) {
        std::raise(SIGSEGV);
    } else if (line == "pause") {
        usleep(500'000);
        write_text("{\"plain\":{\"text\":\"  plain words  \"}}");
    } else if (line == "plain") {
        write_text("{\"plain\":{\"text\":\"  plain words  \"}}");
    } else {
        write_text("{\"plain\":{\"error\":\"unknown request\"}}");
    }
    return 0;
}

// Set in the warm helper by a job with the sign, seen by the process it makes ready next.
bool stop_next_ready = false;

}  // namespace

int main(int argc, char** argv) {
    namespace processing = zorvane::processing;
    std::set_new_handler([] { _exit(3); });
    if (argc == 2 && argv[1] == processing::pdf_helper_protocol::warm_argument) {
        zorvane::pdf_worker::WarmHooks hooks;
        // A job sent with this processor limit makes the warm helper die right after starting
        // its process, before anything else happens.
        hooks.after_start = [](const zorvane::pdf_worker::WarmJobSeen& job) {
            if (job.processor_seconds == processing::standin_dies_after_start_seconds) {
                std::raise(SIGKILL);
            }
            stop_next_ready = job.processor_seconds == processing::standin_next_ready_stops_seconds;
        };
        hooks.before_telling = [](const zorvane::pdf_worker::WarmJobSeen* job) {
            if (job == nullptr ? stop_next_ready
                               : job->processor_seconds == processing::standin_job_stops_seconds) {
                std::raise(SIGSTOP);
            }
        };
        return zorvane::pdf_worker::serve_warm_jobs(run_job, hooks);
    }
    return run_job();
}
