#include "src/platform/chat_migrations.h"

#include <array>

// The texts live in chat_migrations/*.sql, shared with the interface's tests, and are
// compiled in byte for byte (see CMakeLists.txt).
#include "src/platform/chat_migration_texts.h"

namespace zorvane::platform {
namespace {

constexpr std::array migrations{
    Migration{1, "create_chats_and_messages", chat_migration_texts::create_chats_and_messages},
    Migration{2, "add_company_to_chats", chat_migration_texts::add_company_to_chats},
    // A chat's messages are read in time order: walking this index needs no sort, which
    // would copy every message with its tool calls.
    Migration{3, "add_messages_chat_created_index",
              chat_migration_texts::add_messages_chat_created_index},
};

}  // namespace

std::span<const Migration> chat_migrations() {
    return migrations;
}

}  // namespace zorvane::platform
