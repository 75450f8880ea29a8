// The opener plug-in ("plugin:opener|open_url", "reveal_item_in_dir"). The page may open
// only web pages over https and mail links: a "file:", "javascript:" or custom-scheme
// address from the page could start programs or open local files, so it is refused
// before it reaches the desktop. Opening with a named program ("with") is refused too.
#pragma once

#include <string_view>

#include "src/platform/opener.h"
#include "src/platform/plugin.h"

namespace zorvane::platform {

// Whether the page may open `url`: "https://" with a host, or "mailto:" (letters of the
// scheme in any case).
[[nodiscard]] bool is_openable_url(std::string_view url);

class OpenerPlugin final : public SyncPlugin {
  public:
    explicit OpenerPlugin(Opener& opener) : opener_(opener) {}
    [[nodiscard]] std::string_view module() const override { return "opener"; }

  protected:
    [[nodiscard]] std::optional<CommandResult> run(std::string_view command,
                                                   const nlohmann::json& args) override;

  private:
    Opener& opener_;
};

}  // namespace zorvane::platform
