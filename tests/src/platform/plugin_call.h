// Running one command of a plug-in in a test and reading its answer back as JSON.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "src/platform/plugin.h"

namespace zorvane::platform::testing {

inline CommandResult call(Plugin& plugin, std::string_view command, const nlohmann::json& args) {
    CommandReply reply = std::unexpected(std::string("no answer"));
    const Responder responder([&](CommandReply answer) { reply = std::move(answer); });
    EXPECT_TRUE(plugin.invoke(command, args, responder)) << command;
    if (!reply) {
        return std::unexpected(reply.error());
    }
    return nlohmann::json::parse(*reply);
}

}  // namespace zorvane::platform::testing
