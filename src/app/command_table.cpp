/*
 * Maps command names to handlers and adapts the subsystems' bodies to one common signature. For
 * most rows the handler is with_parts<body>, which reads the kind of parts from the body's first
 * parameter, opens the documents database if that kind needs it, and collects the parts from the
 * AppContext through the matching parts_for overload. find_command looks names up in an index over
 * the same rows that command_table exposes. A new command needs a row and a larger array size, and
 * a body with a new kind of parts needs a parts_for overload too.
 */
#include "src/app/command_table.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "src/app/setup_app.h"
#include "src/app/shell_commands.h"
#include "src/auth/auth_commands.h"
#include "src/documents/document_queue_commands.h"
#include "src/import_export/company_folder_commands.h"
#include "src/import_export/export_commands.h"
#include "src/import_export/import_commands.h"
#include "src/intake/document_change_commands.h"
#include "src/intake/document_export_commands.h"
#include "src/intake/document_import_commands.h"
#include "src/intake/document_link_commands.h"
#include "src/intake/document_reading_commands.h"
#include "src/intake/intake_commands.h"
#include "src/masters/company_commands.h"
#include "src/masters/group_commands.h"
#include "src/masters/ledger_lookup_commands.h"
#include "src/masters/ledger_settings_commands.h"
#include "src/masters/report_commands.h"
#include "src/masters/transaction_commands.h"
#include "src/masters/voucher_search_commands.h"
#include "src/payables/next_voucher_number_commands.h"
#include "src/payables/payable_bill_commands.h"
#include "src/payables/record_payable_commands.h"
#include "src/posting/posting_commands.h"
#include "src/processing/document_layout_commands.h"
#include "src/processing/document_page_commands.h"
#include "src/processing/pdf_preview_commands.h"
#include "src/statements/expense_commands.h"
#include "src/statements/statement_commands.h"
#include "src/statements/statement_document_commands.h"
#include "src/tally/tally_settings_commands.h"
#include "src/tasks/audit_commands.h"
#include "src/tasks/rule_commands.h"
#include "src/tasks/task_commands.h"

namespace zorvane::app {
namespace {

// Each body's parts, taken from the context as the body starts.
tally::TallyState& parts_for(AppContext& context, std::type_identity<tally::TallyState&>) {
    // The unused second parameter selects the overload, since functions cannot be overloaded on
    // return type alone. std::type_identity names the wanted type, reference included, without an
    // object of that type having to be built.
    return context.tally;
}
// The pointer is borrowed: the context keeps ownership, so a body must neither delete it nor hold
// on to it after the context has let go of the object.
documents::DocumentsState* parts_for(AppContext& context,
                                     std::type_identity<documents::DocumentsState*>) {
    return context.documents.get();
}
// Null while the context has no folders, so whoever receives it has to allow for that. Otherwise
// it points into the context itself and holds good only as long as context.folders keeps its
// value.
const platform::AppFolders* folders_of(const AppContext& context) {
    return context.folders ? &*context.folders : nullptr;
}
tally::TallyParts parts_for(AppContext& context, std::type_identity<tally::TallyParts>) {
    // Here and in the overloads below the values are matched by position, so their order must
    // follow the parts type. Swapping two values of compatible types would still compile and hand
    // each to the wrong member.
    return {context.tally, context.documents.get(), context.events, context.notify};
}
masters::BooksParts parts_for(AppContext& context, std::type_identity<masters::BooksParts>) {
    return {context.tally, context.documents.get()};
}
payables::PayableParts parts_for(AppContext& context, std::type_identity<payables::PayableParts>) {
    return {context.tally, context.documents.get(), context.log};
}
// Sign-in bodies get no TallyPrime state through their parts. The focus_main_window member is
// handed out only here, so a body elsewhere that needs it must take AuthParts or have its own
// parts type and overload extended.
auth::AuthParts parts_for(AppContext& context, std::type_identity<auth::AuthParts>) {
    return {context.auth, context.documents.get(), folders_of(context), context.opener.get(),
            context.focus_main_window};
}
// Task, rule and audit bodies that take these parts see the database and the events, but not the
// TallyPrime state; one that needs it has to declare another kind of parts.
tasks::TasksParts parts_for(AppContext& context, std::type_identity<tasks::TasksParts>) {
    return {context.documents.get(), context.events};
}
intake::IntakeParts parts_for(AppContext& context, std::type_identity<intake::IntakeParts>) {
    return {context.documents.get(), folders_of(context),  context.log,
            context.grants,          context.opener.get(), context.auth};
}
// The only overload that hands out pdf_helper and extraction_client. The folders pointer may be
// null, as folders_of explains.
processing::ProcessingParts parts_for(AppContext& context,
                                      std::type_identity<processing::ProcessingParts>) {
    return {context.documents.get(), folders_of(context),      context.grants, context.auth,
            context.pdf_helper,      context.extraction_client};
}
statements::StatementParts parts_for(AppContext& context,
                                     std::type_identity<statements::StatementParts>) {
    return {context.tally, context.documents.get(), folders_of(context), context.log,
            context.grants};
}
// known_data_folders and read_page_setting reach bodies through this overload alone. There is no
// folders pointer among these parts, unlike in those for statements.
import_export::ImportExportParts parts_for(AppContext& context,
                                           std::type_identity<import_export::ImportExportParts>) {
    return {context.tally, context.documents.get(), context.grants, context.known_data_folders,
            context.read_page_setting};
}

// Declared but not defined, so a body whose type does not fit the specialization below stops the
// build in with_parts.
template <typename Body>
struct BodyParts;
// Recovers the first parameter's type from the body's function pointer type. For a body taking
// (tally::TallyState&, const CommandCall&), `type` is tally::TallyState& with the reference kept,
// and that exact type is what uses_documents and the parts_for tags compare. The fit is strict:
// another return type, a call taken by value, or a noexcept on the body falls through to the
// undefined primary template.
template <typename Parts>
struct BodyParts<CommandReply (*)(Parts, const CommandCall&)> {
    using type = Parts;
};

// Every kind of parts but the TallyPrime state alone holds the documents database; their
// bodies run once it is open (`zorvane call` opens it for the first of them).
template <typename Parts>
constexpr bool uses_documents = !std::is_same_v<Parts, tally::TallyState&>;

// The table's body for a subsystem's body: takes the parts the body declares from the
// context and hands them over.
template <auto body>
CommandReply with_parts(AppContext& context, const CommandCall& call) {
    using Parts = typename BodyParts<decltype(body)>::type;
    // Decided for each body at compile time: the handler of a body that takes only
    // tally::TallyState& contains no call to open_documents, so a database that fails to open does
    // not stop it.
    if constexpr (uses_documents<Parts>) {
        // Tried on every call of such a command, not only at start-up. A failure becomes the
        // command's own reply and the body does not run, so bodies need no separate handling of a
        // failed open.
        if (auto opened = open_documents(context); !opened) {
            return std::unexpected(std::move(opened.error()));
        }
    }
    // The parts are gathered after the open because they take context.documents.get() as it stands
    // at this moment; gathered earlier, they could carry a pointer from before the database was
    // opened.
    return body(parts_for(context, std::type_identity<Parts>{}), call);
}

// Short names for the mode column. The mode is only recorded in the row: with_parts calls the body
// in the same way for both, and acting on the difference is left to whoever reads the row.
constexpr auto sync = CommandMode::synchronous;
constexpr auto async = CommandMode::asynchronous;

// The size is written out, so a row too many fails to compile, while a size too large would leave
// value-initialized rows at the end that find_command would index as well. The section headings do
// not decide which parts a body gets; its signature does, as with tally_restore_voucher, which
// stands under payables but has its body in posting. The first six rows name shell functions
// directly, so with_parts opens no database for them. Each with_parts<...> is a separate function
// with its body fixed as a template argument, so a row needs no further state to find it.
const std::array<CommandEntry, 122> entries{{
    // Application shell
    {"app_log", sync, 1, app_log_command},
    {"sync_log", sync, 1, sync_log_command},
    {"app_log_reveal", sync, 1, app_log_reveal_command},
    {"sync_log_reveal", sync, 1, sync_log_reveal_command},
    {"app_log_save_reply", sync, 1, app_log_save_reply_command},
    {"write_text_file", async, 1, write_text_file_command},
    {"document_queue_pause", sync, 1, with_parts<documents::document_queue_pause_command>},
    {"document_queue_resume", sync, 1, with_parts<documents::document_queue_resume_command>},
    {"documents_set_llm_config", sync, 1, with_parts<documents::documents_set_llm_config_command>},
    {"documents_set_company_organization", sync, 1,
     with_parts<documents::documents_set_company_organization_command>},
    {"documents_clear_company_organizations", sync, 1,
     with_parts<documents::documents_clear_company_organizations_command>},
    // TallyPrime gateway
    {"tally_status", sync, 3, with_parts<tally::tally_status_command>},
    {"tally_set_config", sync, 3, with_parts<tally::tally_set_config_command>},
    {"tally_get_config", sync, 3, with_parts<tally::tally_get_config_command>},
    {"tally_set_company", sync, 3, with_parts<tally::tally_set_company_command>},
    {"tally_get_company", sync, 3, with_parts<tally::tally_get_company_command>},
    {"tally_check_status", async, 3, with_parts<tally::tally_check_status_command>},
    // TallyPrime masters, reports and day book
    {"tally_test_connection", async, 5, with_parts<masters::tally_test_connection_command>},
    {"tally_list_companies", async, 5, with_parts<masters::tally_list_companies_command>},
    {"tally_get_company_details", async, 5, with_parts<masters::tally_get_company_details_command>},
    {"tally_get_company_identity", async, 5,
     with_parts<masters::tally_get_company_identity_command>},
    {"tally_get_groups", async, 5, with_parts<masters::tally_get_groups_command>},
    {"tally_get_ledgers", async, 5, with_parts<masters::tally_get_ledgers_command>},
    {"tally_save_ledger", async, 5, with_parts<masters::tally_save_ledger_command>},
    {"tally_check_ledger_save", async, 5, with_parts<masters::tally_check_ledger_save_command>},
    {"tally_ledger_settings", async, 5, with_parts<masters::tally_ledger_settings_command>},
    {"tally_gst_defaults", async, 5, with_parts<masters::tally_gst_defaults_command>},
    {"tally_ledger_tds_info", async, 5, with_parts<masters::tally_ledger_tds_info_command>},
    {"tally_find_party_ledger", async, 5, with_parts<masters::tally_find_party_ledger_command>},
    {"tally_find_vouchers", async, 5, with_parts<masters::tally_find_vouchers_command>},
    {"tally_ledger_entries", async, 5, with_parts<masters::tally_ledger_entries_command>},
    {"tally_get_ledger_transactions", async, 5,
     with_parts<masters::tally_get_ledger_transactions_command>},
    {"tally_get_group_transactions", async, 5,
     with_parts<masters::tally_get_group_transactions_command>},
    {"tally_get_period_transactions", async, 5,
     with_parts<masters::tally_get_period_transactions_command>},
    {"tally_get_trial_balance", async, 5, with_parts<masters::tally_get_trial_balance_command>},
    {"tally_get_trial_balance_summary", async, 5,
     with_parts<masters::tally_get_trial_balance_summary_command>},
    {"tally_get_balance_sheet", async, 5, with_parts<masters::tally_get_balance_sheet_command>},
    {"tally_get_profit_and_loss", async, 5, with_parts<masters::tally_get_profit_and_loss_command>},
    {"tally_get_profit_and_loss_summary", async, 5,
     with_parts<masters::tally_get_profit_and_loss_summary_command>},
    {"tally_get_gstr1_summary", async, 5, with_parts<masters::tally_get_gstr1_summary_command>},
    // TallyPrime posting
    {"tally_post_vouchers", async, 6, with_parts<posting::tally_post_vouchers_command>},
    {"tally_delete_voucher", async, 6, with_parts<posting::tally_delete_voucher_command>},
    {"tally_replace_voucher_ledger", async, 6,
     with_parts<posting::tally_replace_voucher_ledger_command>},
    {"tally_check_journal", async, 6, with_parts<posting::tally_check_journal_command>},
    {"tally_record_journal", async, 6, with_parts<posting::tally_record_journal_command>},
    {"tally_send_xml", async, 6, with_parts<posting::tally_send_xml_command>},
    // Payables
    {"tally_record_payable", async, 7, with_parts<payables::tally_record_payable_command>},
    {"tally_undo_payable", async, 7, with_parts<payables::tally_undo_payable_command>},
    {"tally_restore_voucher", async, 7, with_parts<posting::tally_restore_voucher_command>},
    {"tally_bill_status", async, 7, with_parts<payables::tally_bill_status_command>},
    {"tally_open_payables", async, 7, with_parts<payables::tally_open_payables_command>},
    {"tally_supplier_on_account", async, 7,
     with_parts<payables::tally_supplier_on_account_command>},
    {"tally_next_voucher_number", async, 7,
     with_parts<payables::tally_next_voucher_number_command>},
    {"tally_job_numbers", async, 7, with_parts<payables::tally_job_numbers_command>},
    // Sign-in and session
    {"auth_login", async, 8, with_parts<auth::auth_login_command>},
    {"auth_logout", async, 8, with_parts<auth::auth_logout_command>},
    {"auth_session", async, 8, with_parts<auth::auth_session_command>},
    {"auth_cancel_login", async, 8, with_parts<auth::auth_cancel_login_command>},
    {"auth_access_token", async, 8, with_parts<auth::auth_access_token_command>},
    // Local database, tasks, rules, audit and request log
    {"task_list", async, 9, with_parts<tasks::task_list_command>},
    {"task_get", async, 9, with_parts<tasks::task_get_command>},
    {"task_upsert", async, 9, with_parts<tasks::task_upsert_command>},
    {"task_resolve", async, 9, with_parts<tasks::task_resolve_command>},
    {"task_snooze", async, 9, with_parts<tasks::task_snooze_command>},
    {"task_delete", async, 9, with_parts<tasks::task_delete_command>},
    {"task_counts", async, 9, with_parts<tasks::task_counts_command>},
    {"task_events", async, 9, with_parts<tasks::task_events_command>},
    {"task_event_add", async, 9, with_parts<tasks::task_event_add_command>},
    {"task_update_detail", async, 9, with_parts<tasks::task_update_detail_command>},
    {"task_thread_get", async, 9, with_parts<tasks::task_thread_get_command>},
    {"task_thread_save", async, 9, with_parts<tasks::task_thread_save_command>},
    {"rule_list", async, 9, with_parts<tasks::rule_list_command>},
    {"audit_overrides_list", async, 9, with_parts<tasks::audit_overrides_list_command>},
    {"audit_override_upsert", async, 9, with_parts<tasks::audit_override_upsert_command>},
    {"audit_override_clear", async, 9, with_parts<tasks::audit_override_clear_command>},
    // Document intake
    {"document_import_paths", async, 10, with_parts<intake::document_import_paths_command>},
    {"document_import_bytes", async, 10, with_parts<intake::document_import_bytes_command>},
    {"document_list", async, 10, with_parts<intake::document_list_command>},
    {"document_get", async, 10, with_parts<intake::document_get_command>},
    {"document_read_base64", async, 10, with_parts<intake::document_read_base64_command>},
    {"documents_fields", async, 10, with_parts<intake::documents_fields_command>},
    {"document_search", async, 10, with_parts<intake::document_search_command>},
    {"document_delete", async, 10, with_parts<intake::document_delete_command>},
    {"document_delete_batch", async, 10, with_parts<intake::document_delete_batch_command>},
    {"document_export_zip", async, 10, with_parts<intake::document_export_zip_command>},
    {"document_reveal", async, 10, with_parts<intake::document_reveal_command>},
    {"document_reveal_in_dir", async, 10, with_parts<intake::document_reveal_in_dir_command>},
    {"document_link", async, 10, with_parts<intake::document_link_command>},
    {"document_link_batch", async, 10, with_parts<intake::document_link_batch_command>},
    {"document_unlink", async, 10, with_parts<intake::document_unlink_command>},
    {"document_links_for_target", async, 10, with_parts<intake::document_links_for_target_command>},
    {"document_linked_target_ids", async, 10,
     with_parts<intake::document_linked_target_ids_command>},
    {"document_retry", async, 10, with_parts<intake::document_retry_command>},
    {"document_request_task", async, 10, with_parts<intake::document_request_task_command>},
    {"document_set_company", async, 10, with_parts<intake::document_set_company_command>},
    {"document_queue_status", async, 10, with_parts<intake::document_queue_status_command>},
    {"intake_known_item_ids", async, 10, with_parts<intake::intake_known_item_ids_command>},
    {"intake_import_item", async, 10, with_parts<intake::intake_import_item_command>},
    {"intake_item_for_document", async, 10, with_parts<intake::intake_item_for_document_command>},
    {"intake_items_by_ids", async, 10, with_parts<intake::intake_items_by_ids_command>},
    {"intake_items_for_documents", async, 10,
     with_parts<intake::intake_items_for_documents_command>},
    {"intake_received_documents", async, 10, with_parts<intake::intake_received_documents_command>},
    {"intake_record_error", async, 10, with_parts<intake::intake_record_error_command>},
    // Document processing
    {"pdf_parse_preview", async, 11, with_parts<processing::pdf_parse_preview_command>},
    {"pdf_vision_ocr", async, 11, with_parts<processing::pdf_vision_ocr_command>},
    {"document_layout_markdown", async, 11,
     with_parts<processing::document_layout_markdown_command>},
    {"document_pages", async, 11, with_parts<processing::document_pages_command>},
    // Statements and expenses
    {"write_statement_csv", async, 12, with_parts<statements::write_statement_csv_command>},
    {"document_save_statement", async, 12, with_parts<statements::document_save_statement_command>},
    {"document_get_statement", async, 12, with_parts<statements::document_get_statement_command>},
    {"document_sync_statement_extracts", async, 12,
     with_parts<statements::document_sync_statement_extracts_command>},
    {"list_statement_extracts", async, 12, with_parts<statements::list_statement_extracts_command>},
    {"expense_vouchers_unattached", async, 12,
     with_parts<statements::expense_vouchers_unattached_command>},
    // Data import, export and company folder
    {"preview_csv", async, 13, with_parts<import_export::preview_csv_command>},
    {"import_dryrun", async, 13, with_parts<import_export::import_dryrun_command>},
    {"import_execute", async, 13, with_parts<import_export::import_execute_command>},
    {"tally_export_vouchers", async, 13, with_parts<import_export::tally_export_vouchers_command>},
    {"tally_export_ledgers", async, 13, with_parts<import_export::tally_export_ledgers_command>},
    {"detect_tally_data_dir", async, 13, with_parts<import_export::detect_tally_data_dir_command>},
    {"validate_tally_data_dir", async, 13,
     with_parts<import_export::validate_tally_data_dir_command>},
    {"inspect_tally_folder", async, 13, with_parts<import_export::inspect_tally_folder_command>},
    {"install_company_folder", async, 13,
     with_parts<import_export::install_company_folder_command>},
}};

}  // namespace

// A view of the static array in the order written above. Nothing is copied, and it stays valid
// until the program ends.
std::span<const CommandEntry> command_table() {
    return entries;
}

// Returns the table's own row, or null for an unknown name, which callers must test for. The
// comparison is exact, case included: "tally_status" is found, "Tally_Status" is not.
const CommandEntry* find_command(std::string_view name) {
    // Built on the first call and kept. The language runs the initialization of a function-local
    // static once even if several threads arrive together, and the map is const from then on, so
    // lookups need no lock.
    static const auto by_name = [] {
        std::unordered_map<std::string_view, const CommandEntry*> index;
        for (const auto& entry : entries) {
            // emplace leaves an existing key alone, so if two rows shared a name the first would
            // be found and the second never reached. The stored pointer refers to the row in
            // `entries`, not to a copy, and remains good because that array is const and is not
            // resized.
            index.emplace(entry.name, &entry);
        }
        return index;
    }();
    const auto found = by_name.find(name);
    return found == by_name.end() ? nullptr : found->second;
}

// Tells run_call_steps which commands need a status check made beforehand: for "tally_get_groups"
// as the first step it makes one if none has been made, for "tally_get_ledgers" it goes straight
// to the command. The answer comes from this list alone, not from the row or the body. A body that
// begins or ceases to depend on a known TallyPrime status therefore needs its name added or
// removed here.
bool reads_tally_reachability(std::string_view name) {
    // The names are repeated as plain text and nothing compares them with the table, so renaming a
    // row means renaming it here too; otherwise the command silently loses its check. They come
    // from several subsystems (masters, statements and posting), so a row's section does not show
    // whether it belongs in the list.
    static constexpr std::array<std::string_view, 5> gated{
        "tally_get_groups", "tally_get_group_transactions", "tally_get_period_transactions",
        "expense_vouchers_unattached", "tally_replace_voucher_ledger"};
    // Also false for a name that is no command at all; such a step goes on to call_command without
    // a status check and fails there.
    return std::ranges::find(gated, name) != gated.end();
}

}  // namespace zorvane::app
