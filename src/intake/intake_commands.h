// The bodies of the e-mail intake commands: intake_known_item_ids, intake_import_item,
// intake_record_error, intake_item_for_document, intake_items_by_ids,
// intake_items_for_documents and intake_received_documents.
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"

namespace zorvane::intake {

[[nodiscard]] lib::CommandReply intake_known_item_ids_command(lib::AppContext& context,
                                                              const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply intake_import_item_command(lib::AppContext& context,
                                                           const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply intake_record_error_command(lib::AppContext& context,
                                                            const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply intake_item_for_document_command(lib::AppContext& context,
                                                                 const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply intake_items_by_ids_command(lib::AppContext& context,
                                                            const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply intake_items_for_documents_command(lib::AppContext& context,
                                                                   const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply intake_received_documents_command(lib::AppContext& context,
                                                                  const lib::CommandCall& call);

}  // namespace zorvane::intake
