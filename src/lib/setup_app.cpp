#include "src/lib/setup_app.h"

#include "src/documents/documents_db.h"
#include "src/request_log/request_log.h"
#include "src/tally/tally_settings_file.h"
#include "src/util/app_version.h"
#include "src/util/owner_only_folder.h"

namespace zorvane::lib {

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

    if (auto read = tally::read_tally_settings_file(context.tally, folders->data / "settings.json");
        !read) {
        // Said once, here; the file stays as it is for the user to mend or remove.
        context.log.append(applog::app_log_file, "warn", "app",
                           read.error() + "; the defaults are used and the file is left as it is");
    }

    auto documents = documents::init_documents_db(folders->data);
    if (!documents) {
        return std::unexpected("documents init failed: " + documents.error());
    }
    context.documents = std::move(*documents);
    request_log::RequestLogOptions log_options;
    log_options.upload = options.background_tasks;
    context.request_log = request_log::start_request_log(*context.documents, context.auth,
                                                         folders->data, std::move(log_options));
    if (options.background_tasks) {
        context.document_worker =
            std::make_unique<processing::DocumentWorker>(document_processing(context));
    }
    return {};
}

}  // namespace zorvane::lib
