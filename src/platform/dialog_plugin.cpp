/*
 * Runs a dialog command in three steps: pick the kind, add a start folder when saving, then take
 * the answer from the environment or the native dialog. Both sources pass through record_grants
 * before the responder is used, so the path is already granted when the page receives it. A
 * successful save also updates the remembered folder, which the next save dialog reads.
 */
#include "src/platform/dialog_plugin.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace zorvane::platform {

std::optional<nlohmann::json> test_dialog_answer() {
    const char* text = std::getenv(test_dialog_answer_variable);
    if (text == nullptr) {
        return std::nullopt;
    }
    // The false turns parse exceptions off, so malformed text counts as unset. The text null is
    // valid JSON and stands for a cancelled dialog.
    auto answer = nlohmann::json::parse(text, nullptr, false);
    if (answer.is_discarded()) {
        return std::nullopt;
    }
    return answer;
}

namespace {

bool is_folder(const std::string& path) {
    std::error_code error;
    // The overload with an error code does not throw, so a missing or unreadable path is simply
    // false.
    return !path.empty() && std::filesystem::path(path).is_absolute() &&
           std::filesystem::is_directory(path, error);
}

std::string env_text(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

std::string save_start_folder(const nlohmann::json& options, const std::string& last_save_folder,
                              const std::vector<std::string>& fallbacks) {
    if (options.is_object() && options.contains("defaultPath") &&
        options.at("defaultPath").is_string()) {
        const std::filesystem::path path(options.at("defaultPath").get<std::string>());
        // "/home/u/report.pdf" yields "/home/u" when that folder exists. A bare "report.pdf" names
        // no folder and falls through to the last save.
        if (path.is_absolute() && is_folder(path.parent_path().string())) {
            return path.parent_path().string();
        }
    }
    if (is_folder(last_save_folder)) {
        return last_save_folder;
    }
    for (const std::string& folder : fallbacks) {
        if (is_folder(folder)) {
            return folder;
        }
    }
    return {};
}

std::vector<std::string> user_save_folders() {
    const std::string home = env_text("HOME");
    std::vector<std::string> folders;
    for (const auto& [variable, name] : {std::pair{"XDG_DOCUMENTS_DIR", "Documents"},
                                         std::pair{"XDG_DOWNLOAD_DIR", "Downloads"}}) {
        const std::string given = env_text(variable);
        if (!given.empty()) {
            // Taken as given, without a check here; save_start_folder skips folders that do not
            // exist.
            folders.push_back(given);
        } else if (!home.empty()) {
            folders.push_back((std::filesystem::path(home) / name).string());
        }
    }
    if (!home.empty()) {
        // Home comes last. With HOME=/home/u and neither XDG variable set, the list is
        // /home/u/Documents, /home/u/Downloads, /home/u.
        folders.push_back(home);
    }
    return folders;
}

bool DialogPlugin::invoke(std::string_view command, const nlohmann::json& args,
                          const Responder& responder) {
    DialogKind kind;
    if (command == "open") {
        kind = DialogKind::open;
    } else if (command == "save") {
        kind = DialogKind::save;
    } else if (command == "message") {
        kind = DialogKind::message;
    } else {
        // An unknown command leaves the responder unused, so the caller can still answer through
        // it.
        return false;
    }
    // The page passes {"options": {...}} for the file dialogs and the fields directly for
    // a message box.
    nlohmann::json options =
        args.is_object() && args.contains("options") ? args.at("options") : args;
    if (kind == DialogKind::save) {
        std::string last;
        {
            // Held only for the copy, so the folder checks below do not keep other dialogs'
            // answers waiting.
            std::lock_guard guard(last_save_lock_);
            last = last_save_folder_;
        }
        // Setting a key on an array or a string would throw, so anything but an object is
        // replaced.
        if (!options.is_object()) {
            options = nlohmann::json::object();
        }
        const std::string start = save_start_folder(options, last, user_save_folders());
        if (!start.empty()) {
            options["startFolder"] = start;
        }
    }

    if (auto answer = test_dialog_answer()) {
        record_grants(kind, options, *answer);
        responder.send(to_reply(*answer));
        return true;
    }
    if (dialogs_ == nullptr) {
        responder.send(std::unexpected(std::string("dialogs need the desktop window")));
        return true;
    }
    // The answer may come after invoke has returned, so options and responder are captured by
    // copy. The plug-in itself is captured by pointer and must outlive an open dialog.
    dialogs_->show(kind, options, [this, kind, options, responder](CommandResult result) {
        if (result) {
            record_grants(kind, options, *result);
        }
        responder.send(to_reply(result));
    });
    return true;
}

void DialogPlugin::record_grants(DialogKind kind, const nlohmann::json& options,
                                 const nlohmann::json& answer) {
    // A message box answers with a button label, which must not be granted as a path.
    if (kind == DialogKind::message) {
        return;
    }
    // A cancelled save answers null and leaves the remembered folder as it was.
    if (kind == DialogKind::save && answer.is_string()) {
        const std::filesystem::path saved(answer.get<std::string>());
        if (saved.is_absolute()) {
            std::lock_guard guard(last_save_lock_);
            last_save_folder_ = saved.parent_path().string();
        }
    }
    // Only an open dialog with "directory" true grants folders; a save grants just the chosen
    // file.
    const bool folder = kind == DialogKind::open && options.is_object() &&
                        options.value("directory", false) == true;
    const auto grant = [&](const nlohmann::json& path) {
        if (!path.is_string()) {
            return;
        }
        if (folder) {
            grants_.grant_folder(path.get<std::string>());
        } else {
            grants_.grant_file(path.get<std::string>());
        }
    };
    // A multiple choice such as ["/a/x", "/a/y"] gives two grants; a single path or null goes
    // through the same function once.
    if (answer.is_array()) {
        for (const auto& path : answer) {
            grant(path);
        }
    } else {
        grant(answer);
    }
}

}  // namespace zorvane::platform
