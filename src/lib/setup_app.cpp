#include "src/lib/setup_app.h"

#include "src/util/app_version.h"

namespace zorvane::lib {

std::expected<void, std::string> setup_app(AppContext& context, const SetupOptions& options) {
    auto folders = platform::resolve_app_folders(options.data_folder);
    if (folders) {
        context.folders = *folders;
        applog::init_applog(context.log, folders->logs, util::app_version());
    }
    return {};
}

}  // namespace zorvane::lib
