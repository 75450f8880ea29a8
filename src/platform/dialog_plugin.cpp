#include "src/platform/dialog_plugin.h"

#include <cstdlib>

namespace zorvane::platform {

std::optional<nlohmann::json> test_dialog_answer() {
    const char* text = std::getenv(test_dialog_answer_variable);
    if (text == nullptr) {
        return std::nullopt;
    }
    auto answer = nlohmann::json::parse(text, nullptr, false);
    if (answer.is_discarded()) {
        return std::nullopt;
    }
    return answer;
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
        return false;
    }
    // The page passes {"options": {...}} for the file dialogs and the fields directly for
    // a message box.
    const nlohmann::json options =
        args.is_object() && args.contains("options") ? args.at("options") : args;

    if (auto answer = test_dialog_answer()) {
        record_grants(kind, options, *answer);
        responder.send(to_reply(*answer));
        return true;
    }
    if (dialogs_ == nullptr) {
        responder.send(std::unexpected(std::string("dialogs need the desktop window")));
        return true;
    }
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
    if (kind == DialogKind::message) {
        return;
    }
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
    if (answer.is_array()) {
        for (const auto& path : answer) {
            grant(path);
        }
    } else {
        grant(answer);
    }
}

}  // namespace zorvane::platform
