// The dialog plug-in ("plugin:dialog|open", "save", "message"). The native dialogs are
// behind NativeDialogs, so the window supplies GTK's and `serve` supplies none. Every path
// the user picks is recorded in the grants before the page hears of it, which is what
// lets the page hand that path to a file command afterwards.
//
// A save dialog opens in the folder of the last save, else the user's Documents or Downloads
// folder: the plug-in hands the native dialog that folder as the option "startFolder".
//
// In tests, the environment variable ZORVANE_TEST_DIALOG_ANSWER answers every dialog with
// its JSON value (a path, a list of paths, null for a cancelled dialog, or a button's
// label for a message box), without showing anything.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/platform/path_grants.h"
#include "src/platform/plugin.h"

namespace zorvane::platform {

inline constexpr const char* test_dialog_answer_variable = "ZORVANE_TEST_DIALOG_ANSWER";

enum class DialogKind { open, save, message };

// Shows a native dialog and answers once, on any thread: the chosen path (text), the
// chosen paths (list), null when cancelled, or for a message box the pressed button's label.
class NativeDialogs {
  public:
    using Answer = std::function<void(CommandResult)>;
    virtual ~NativeDialogs() = default;
    virtual void show(DialogKind kind, const nlohmann::json& options, Answer answer) = 0;
};

// The folder a save dialog opens in: the folder of an absolute `defaultPath` when it
// exists, else the folder of the last save when it still exists, else the first of
// `fallbacks` (the user's Documents, Downloads, home) that exists; empty when none does.
// Never the program's working folder.
[[nodiscard]] std::string save_start_folder(const nlohmann::json& options,
                                            const std::string& last_save_folder,
                                            const std::vector<std::string>& fallbacks);

// The user's Documents and Downloads folders and home, from XDG_DOCUMENTS_DIR,
// XDG_DOWNLOAD_DIR and HOME ("$HOME/Documents" and "$HOME/Downloads" when those are unset).
[[nodiscard]] std::vector<std::string> user_save_folders();

class DialogPlugin final : public Plugin {
  public:
    // `dialogs` may be null (no display): dialogs then fail with a clear message unless
    // the test answer is set.
    DialogPlugin(NativeDialogs* dialogs, PathGrants& grants) : dialogs_(dialogs), grants_(grants) {}
    [[nodiscard]] std::string_view module() const override { return "dialog"; }
    [[nodiscard]] bool invoke(std::string_view command, const nlohmann::json& args,
                              const Responder& responder) override;

  private:
    void record_grants(DialogKind kind, const nlohmann::json& options,
                       const nlohmann::json& answer);

    NativeDialogs* dialogs_;
    PathGrants& grants_;
    // Where the last save in this run went; guarded, since dialogs answer on any thread.
    std::mutex last_save_lock_;
    std::string last_save_folder_;
};

// The test answer from the environment, when set and valid JSON.
[[nodiscard]] std::optional<nlohmann::json> test_dialog_answer();

}  // namespace zorvane::platform
