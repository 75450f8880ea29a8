// The model request for a 25 MiB PDF: the body built (the file Base64-encoded straight into
// it) and sent to the platform double, which runs as its own process so that only the
// program's memory is measured. Reported: the time per request and the peak memory the
// request adds to the file already held, as a multiple of the file's size
// ("peak_over_file", the file itself included; the target is under 3).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "src/processing/extraction_client.h"

extern char** environ;

namespace {

using namespace zorvane;

constexpr std::size_t file_size = 25u << 20;

// The value of a "VmRSS:" or "VmHWM:" line of /proc/self/status, in bytes.
std::size_t status_bytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(key)) {
            return std::stoull(line.substr(key.size())) * 1024;
        }
    }
    return 0;
}

// Lets the peak resident size start again from the current one.
void reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

struct DoubleProcess {
    pid_t pid = -1;
    int port = 0;

    DoubleProcess() {
        int out[2];
        if (::pipe(out) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char program[] = ZORVANE_FAKE_PLATFORM;
        char port_flag[] = "--port";
        char zero[] = "0";
        // The model proxy lets only signed-in users through; this fixed token counts as one.
        char token_flag[] = "--accept-access-token";
        char token[] = "bench-token";
        char* arguments[] = {program, port_flag, zero, token_flag, token, nullptr};
        if (posix_spawn(&pid, program, &actions, nullptr, arguments, environ) != 0) {
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string line;
        char byte = 0;
        while (::read(out[0], &byte, 1) == 1 && byte != '\n') {
            line.push_back(byte);
        }
        ::close(out[0]);
        // "fake_platform listening on port N"
        const auto space = line.rfind(' ');
        if (space != std::string::npos) {
            port = std::stoi(line.substr(space + 1));
        }
    }
    ~DoubleProcess() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

void BM_RequestForA25MiBPdf(benchmark::State& state) {
    DoubleProcess platform;
    if (platform.port == 0) {
        state.SkipWithError("the platform double did not start");
        return;
    }
    std::string file(file_size, '\0');
    std::mt19937 random(7);
    for (char& byte : file) {
        byte = static_cast<char>(random());
    }
    file.replace(0, 8, "%PDF-1.7");
    processing::ExtractionRequestContext context{
        .api_origin = "http://127.0.0.1:" + std::to_string(platform.port),
        .access_token = "bench-token",
        .organization_id = std::nullopt,
        .document_id = std::nullopt};
    double worst_ratio = 0;
    for (auto _ : state) {
        reset_peak();
        const std::size_t before = status_bytes("VmRSS:");
        auto result = processing::extract_fields_from_file(context, file, "application/pdf", "big.pdf");
        const std::size_t peak = status_bytes("VmHWM:");
        if (!result) {
            state.SkipWithError(result.error().message.c_str());
            return;
        }
        const double added = peak > before ? static_cast<double>(peak - before) : 0.0;
        worst_ratio = std::max(worst_ratio, (added + static_cast<double>(file_size)) / file_size);
    }
    state.counters["peak_over_file"] = worst_ratio;
    state.counters["file_mib"] = static_cast<double>(file_size) / (1 << 20);
}
BENCHMARK(BM_RequestForA25MiBPdf)->Unit(benchmark::kMillisecond)->Iterations(10);

// The body alone: the program's own share of the request.
void BM_BodyForA25MiBPdf(benchmark::State& state) {
    const std::string file(file_size, 'x');
    processing::ContentPart part;
    part.kind = processing::ContentPart::Kind::file;
    part.filename = "big.pdf";
    part.bytes = file;
    for (auto _ : state) {
        auto body = processing::extraction_request_body({part}, std::nullopt);
        benchmark::DoNotOptimize(body.data());
    }
}
BENCHMARK(BM_BodyForA25MiBPdf)->Unit(benchmark::kMillisecond);

}  // namespace
