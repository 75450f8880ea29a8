// The program's application context for a benchmark that runs commands or the document
// worker: set up on a data folder exactly as every mode sets it up, with the PDF helper of
// this build. It owns the log the context writes to, so neither outlives the other.
// Build and use it on the benchmark's own thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "src/applog/app_log.h"
#include "src/app/app_context.h"
#include "src/app/setup_app.h"
#include "src/platform/opener.h"

namespace zorvane::bench {

struct BenchApp {
    applog::AppLog log;
    app::AppContext context{log, std::make_unique<platform::HeadlessOpener>()};
};

// Nothing when set-up fails.
[[nodiscard]] inline std::unique_ptr<BenchApp> set_up_bench_app(const std::filesystem::path& data,
                                                                std::string pdf_helper) {
    auto app = std::make_unique<BenchApp>();
    if (!app::setup_app(app->context, {data})) {
        return nullptr;
    }
    app->context.pdf_helper.program = std::move(pdf_helper);
    return app;
}

}  // namespace zorvane::bench
