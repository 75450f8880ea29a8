// The migrations of the chat database "chats.db", in version order. Their texts are fixed
// byte for byte: the SQL plug-in records each applied migration with its text and refuses
// to open a database whose recorded text differs, so editing one would lock users out of
// their chats. Add a new version instead.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace zorvane::platform {

struct Migration {
    std::int64_t version;
    std::string_view description;
    std::string_view sql;
};

[[nodiscard]] std::span<const Migration> chat_migrations();

// The database name the page loads the chat database by.
inline constexpr std::string_view chat_database_name = "sqlite:chats.db";
inline constexpr std::string_view chat_database_file = "chats.db";

}  // namespace zorvane::platform
