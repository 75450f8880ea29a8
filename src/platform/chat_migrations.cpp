#include "src/platform/chat_migrations.h"

#include <array>

namespace zorvane::platform {
namespace {

constexpr std::string_view create_chats_and_messages =
    "\n"
    "CREATE TABLE IF NOT EXISTS chats (\n"
    "  id TEXT PRIMARY KEY NOT NULL,\n"
    "  title TEXT NOT NULL,\n"
    "  created_at TEXT NOT NULL,\n"
    "  updated_at TEXT NOT NULL\n"
    ");\n"
    "\n"
    "CREATE TABLE IF NOT EXISTS messages (\n"
    "  id TEXT PRIMARY KEY NOT NULL,\n"
    "  chat_id TEXT NOT NULL,\n"
    "  role TEXT NOT NULL,\n"
    "  content TEXT NOT NULL,\n"
    "  tool_calls_json TEXT,\n"
    "  created_at TEXT NOT NULL,\n"
    "  FOREIGN KEY (chat_id) REFERENCES chats(id) ON DELETE CASCADE\n"
    ");\n"
    "\n"
    "CREATE INDEX IF NOT EXISTS idx_messages_chat_id ON messages(chat_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_chats_updated_at ON chats(updated_at);\n";

constexpr std::string_view add_company_to_chats =
    "\n"
    "ALTER TABLE chats ADD COLUMN company TEXT NOT NULL DEFAULT '';\n";

constexpr std::array migrations{
    Migration{1, "create_chats_and_messages", create_chats_and_messages},
    Migration{2, "add_company_to_chats", add_company_to_chats},
};

}  // namespace

std::span<const Migration> chat_migrations() {
    return migrations;
}

}  // namespace zorvane::platform
