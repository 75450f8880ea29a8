#include "src/app/setup_app.h"

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "src/auth/stored_session.h"
#include "src/documents/blob_sweep.h"
#include "src/documents/documents_db.h"
#include "src/platform/settings_store.h"
#include "src/request_log/request_log.h"
#include "src/tally/tally_settings_file.h"
#include "src/util/app_version.h"
#include "src/util/owner_only_folder.h"

namespace zorvane::app {
namespace {

// A data folder made by an earlier version kept the usual modes, and it holds the session's
// tokens: the folder and the files with secrets become the owner's only, said once in the log
// (the next start finds nothing to change).
void restrict_data_folder(applog::AppLog& log, const std::filesystem::path& data) {
    const std::pair<std::filesystem::path, mode_t> owned[] = {
        {data, 0700},
        {data / std::string(auth::session_file_name), 0600},
        {data / std::string(platform::settings_file_name), 0600},
    };
    std::string changed;
    for (const auto& [path, mode] : owned) {
        if (const auto before = util::restrict_to_owner(path, mode)) {
            changed += fmt::format("{}{} ({:04o} to {:04o})", changed.empty() ? "" : ", ",
                                   path.string(), *before, mode);
        }
    }
    if (!changed.empty()) {
        log.append(applog::app_log_file, "info", "app",
                   "Access by other users taken away from " + changed);
    }
}

void sweep_data_folder(applog::AppLog& log, documents::DocumentsState& documents,
                       const std::filesystem::path& data) {
    const auto swept = documents::sweep_leftovers(*documents.pool, data);
    if (!swept) {
        log.append(applog::app_log_file, "warn", "documents",
                   "Orphaned blobs were not swept: " + swept.error());
        return;
    }
    if (const std::string line = documents::describe_leftover_sweep(*swept); !line.empty()) {
        log.append(applog::app_log_file, "info", "documents", line);
    }
}

std::expected<documents::DocumentsState*, std::string> open_documents_locked(
    AppContext& context, bool background_tasks) {
    if (context.documents) {
        return context.documents.get();
    }
    if (!context.folders) {
        return std::unexpected(std::string("documents init failed: set-up has not run"));
    }
    const auto& data = context.folders->data;
    auto documents = documents::init_documents_db(data);
    if (!documents) {
        return std::unexpected("documents init failed: " + documents.error());
    }
    context.documents = std::move(*documents);
    if (background_tasks) {
        // The window and serve hold the data folder: what earlier runs left goes now.
        sweep_data_folder(context.log, *context.documents, data);
    }
    request_log::RequestLogOptions log_options;
    log_options.upload = background_tasks;
    context.request_log = request_log::start_request_log(*context.documents, context.auth, data,
                                                         std::move(log_options));
    if (background_tasks) {
        context.document_worker =
            std::make_unique<processing::DocumentWorker>(document_processing(context));
    }
    return context.documents.get();
}

}  // namespace

std::expected<void, std::string> setup_app(AppContext& context, const SetupOptions& options) {
    auto folders = platform::resolve_app_folders(options.data_folder);
    if (!folders) {
        return std::unexpected("documents init failed: " + folders.error());
    }
    context.folders = *folders;
    // The data folder holds the books' documents, the session's tokens and the logs: only
    // its owner may enter it. Made before anything else creates it with the usual mode.
    if (auto created = util::create_owner_only_folder(folders->data); !created) {
        return std::unexpected("documents init failed: Cannot create folder " +
                               folders->data.string() + ": " + created.error());
    }
    applog::init_applog(context.log, folders->logs, util::app_version());
    restrict_data_folder(context.log, folders->data);

    if (auto read = tally::read_tally_settings_file(context.tally, folders->data / std::string(platform::settings_file_name));
        !read) {
        // Said once, here; the file stays as it is for the user to mend or remove.
        context.log.append(applog::app_log_file, "warn", "app",
                           read.error() + "; the defaults are used and the file is left as it is");
    }

    if (!options.open_documents_now && !options.background_tasks) {
        return {};
    }
    std::lock_guard opening(context.documents_opening);
    if (auto opened = open_documents_locked(context, options.background_tasks); !opened) {
        return std::unexpected(std::move(opened.error()));
    }
    return {};
}

std::expected<documents::DocumentsState*, std::string> open_documents(AppContext& context) {
    std::lock_guard opening(context.documents_opening);
    return open_documents_locked(context, false);
}

}  // namespace zorvane::app
