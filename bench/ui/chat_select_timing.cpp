// The program's share of a chat read in the window, on a chat database the window
// benchmark seeded: the SQL plug-in's select of a chat's messages into the reply text, the
// page answer wrapped around it, and the reply made a JavaScript string as the window's
// bridge makes it before handing it to the web view. Prints the query plan beside the
// times, and this program's peak resident memory after one read.
//
//   chat_select_timing DATABASE CHAT_ID [RUNS]
// The database is opened as the program opens it (its migrations applied).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <jsc/jsc.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include "src/platform/chat_migrations.h"
#include "src/platform/shell_bridge.h"
#include "src/platform/sql_plugin.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view messages_query =
    "SELECT id, chat_id, role, content, tool_calls_json, created_at FROM messages WHERE chat_id "
    "= $1 ORDER BY created_at ASC, rowid ASC";

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void print(std::string_view what, const std::vector<double>& values) {
    std::cout << "  " << what << ": median " << median(values) << " ms, min "
              << *std::min_element(values.begin(), values.end()) << " ms, max "
              << *std::max_element(values.begin(), values.end()) << " ms\n";
}

void print_plan(const std::string& file, const std::string& chat_id) {
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(file.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::cout << "  query plan: cannot open the database\n";
        sqlite3_close_v2(connection);
        return;
    }
    const std::string explain = "EXPLAIN QUERY PLAN " + std::string(messages_query);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, explain.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, chat_id.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::cout << "  query plan: "
                      << reinterpret_cast<const char*>(sqlite3_column_text(statement, 3)) << '\n';
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close_v2(connection);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: chat_select_timing DATABASE CHAT_ID [RUNS]\n";
        return 2;
    }
    const std::string file = argv[1];
    const std::string chat_id = argv[2];
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 11;

    zorvane::platform::ChatDatabase database(file);
    if (auto opened = database.open(); !opened) {
        std::cerr << "cannot open " << file << ": " << opened.error() << '\n';
        return 1;
    }
    print_plan(file, chat_id);

    JSCContext* context = jsc_context_new();
    std::vector<double> selects;
    std::vector<double> answers;
    std::vector<double> strings;
    std::size_t reply_bytes = 0;
    long peak_after_first = 0;
    const nlohmann::json values = nlohmann::json::array({chat_id});
    for (int run = 0; run < runs; ++run) {
        const auto started = Clock::now();
        auto rows = database.select(messages_query, values);
        const auto selected = Clock::now();
        if (!rows) {
            std::cerr << "select failed: " << rows.error() << '\n';
            return 1;
        }
        const auto text = zorvane::platform::page_answer(std::move(*rows));
        const auto wrapped = Clock::now();
        GBytes* bytes = g_bytes_new_static(text.data(), text.size());
        JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
        const auto made = Clock::now();
        g_object_unref(value);
        g_bytes_unref(bytes);
        reply_bytes = text.size();
        selects.push_back(milliseconds(selected - started));
        answers.push_back(milliseconds(wrapped - selected));
        strings.push_back(milliseconds(made - wrapped));
        if (run == 0) {
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            peak_after_first = usage.ru_maxrss;
        }
    }
    g_object_unref(context);
    std::cout << "  reply: " << reply_bytes << " bytes, " << runs << " runs\n";
    print("the select into the reply text", selects);
    print("the page answer around it", answers);
    print("the reply made a JavaScript string", strings);
    std::cout << "  peak resident memory of this program after the first read: "
              << peak_after_first / 1024 << " MiB\n";
    return 0;
}
