// Everything a command body may reach: the application log, the desktop opener, the
// per-user folders, and the pool that runs asynchronous commands. State objects of later
// subsystems are added here as members, so a body takes the one context and picks what
// it needs, and adding a member never changes the signature of any body.
//
// One AppContext lives for the whole run. Its members carry their own locking; the
// context itself adds none. `folders` is filled once by setup_app before the first
// command runs and is only read afterwards. The command pool is the last member, so it is
// destroyed first and waits for running commands while everything they use still exists.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/applog/app_log.h"
#include "src/auth/auth_state.h"
#include "src/documents/documents_state.h"
#include "src/import_export/known_data_folders.h"
#include "src/command_kit/command_pool.h"
#include "src/platform/app_folders.h"
#include "src/platform/event_hub.h"
#include "src/platform/opener.h"
#include "src/platform/path_grants.h"
#include "src/processing/document_worker.h"
#include "src/processing/extraction_client.h"
#include "src/processing/pdf_helper_process.h"
#include "src/request_log/request_log.h"
#include "src/tally/tally_state.h"

namespace zorvane::app {

struct AppContext {
    AppContext(applog::AppLog& app_log, std::unique_ptr<platform::Opener> desktop_opener)
        : log(app_log), opener(std::move(desktop_opener)) {}
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    applog::AppLog& log;
    std::unique_ptr<platform::Opener> opener;
    // Missing when neither the command line nor the environment names a data folder.
    std::optional<platform::AppFolders> folders;
    // The files the user chose in this run. Set by the window and serve modes, whose
    // commands come from the page: a path-taking command then accepts only granted paths.
    // Null for `zorvane call`, which is the user's own hand.
    const platform::PathGrants* grants = nullptr;
    // Where commands emit events to the page ("tally-status-changed" and the like). Set by
    // the window and serve modes; null for `zorvane call`, which has no page to tell.
    platform::EventHub* events = nullptr;
    // Shows a desktop notification; failures are the notifier's own business. Empty for
    // `zorvane call`.
    std::function<void(std::string_view title, std::string_view body)> notify;
    // Brings the window "main" out of the minimised state, shows it and gives it the
    // input focus; failures are ignored. Empty without a window.
    std::function<void()> focus_main_window;
    // Reads one key of the page's settings store ("settings.json" as the page keeps it).
    // Empty for `zorvane call`, which has no page.
    std::function<std::optional<nlohmann::json>(const std::string& key)> read_page_setting;

    tally::TallyState tally;
    auth::AuthState auth;
    // The Data folders detection answered in this run, which the page may then name.
    import_export::KnownDataFolders known_data_folders;
    // Registered once the documents database is open (by set-up, or in `zorvane call` by the
    // first command that uses it: open_documents); null before. Set once, under
    // `documents_opening`, and never replaced.
    std::unique_ptr<documents::DocumentsState> documents;
    std::mutex documents_opening;
    // Started by set-up right after the documents database; declared after `documents`, so
    // it stops (storing what is queued) before the database goes away.
    std::shared_ptr<request_log::RequestLog> request_log;

    // The PDF helper process every PDF is read in: its program (beside this one) and its
    // limits. Tests point it at a helper of their own.
    processing::PdfHelperSettings pdf_helper = processing::default_pdf_helper_settings();
    // The time limits and answer cap of every language-model request. Tests shorten them.
    processing::ExtractionClientSettings extraction_client;

    // Started by set-up in the window and serve modes (never by `zorvane call`, which must
    // not claim documents it cannot finish). Declared after everything it uses, so it stops
    // first.
    std::unique_ptr<processing::DocumentWorker> document_worker;

    command_kit::CommandPool command_pool;
};

// What the document worker and the extraction reach of the context.
[[nodiscard]] inline processing::DocumentProcessing document_processing(AppContext& context) {
    processing::DocumentProcessing processing;
    processing.documents = context.documents.get();
    processing.auth = &context.auth;
    if (context.folders) {
        processing.data_folder = context.folders->data;
    }
    processing.log = &context.log;
    processing.events = context.events;
    processing.pdf_helper = context.pdf_helper;
    processing.extraction_client = context.extraction_client;
    return processing;
}

}  // namespace zorvane::app
