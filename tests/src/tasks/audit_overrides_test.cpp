// Audit overrides: storing, listing and clearing, and the refusals.
#include "src/tasks/audit_overrides.h"

#include <string>

#include <gtest/gtest.h>

#include "records/reply_encoders.h"
#include "tests/src/tasks/tasks_fixture.h"

namespace zorvane::tasks {
namespace {

using namespace testing;

// The helpers turn a result into one string, either the encoded reply or "error: " and the
// message. A test can then compare the whole outcome at once, and an unexpected refusal shows its
// reason in the failure output.
class AuditOverridesTest : public TasksTest {
  protected:
    // The defaults form a valid request without a note at time t0, so a test names just the parts
    // it is about.
    std::string upsert_override(std::string company, std::int64_t year, std::string key,
                                std::string status = "not_applicable",
                                std::optional<std::string> note = std::nullopt,
                                std::string_view now = t0) {
        const auto stored =
            upsert_audit_override(pool(), {company, year, key, status, note}, now);
        return stored ? records::encode_reply(*stored) : "error: " + stored.error().message;
    }

    std::string listed(std::string_view company, std::int64_t year) {
        const auto overrides = list_audit_overrides(pool(), company, year);
        return overrides ? records::encode_reply(*overrides) : "error: " + overrides.error().message;
    }

    // There are three outcomes: "true" for a removed row, "false" when there was none, and an
    // error for a refused request. Clearing something absent is therefore not an error.
    std::string cleared(std::string_view company, std::int64_t year, std::string_view key) {
        const auto removed = clear_audit_override(pool(), company, year, key);
        return removed ? (*removed ? "true" : "false") : "error: " + removed.error().message;
    }
};

// Company, key and status are trimmed before storing, but the note is kept exactly as given. An
// empty note stays "" and is distinct from the null of a missing one.
TEST_F(AuditOverridesTest, UpsertListAndClear) {
    EXPECT_EQ(upsert_override(" Acme ", 2024, " gst.filed ", " not_applicable\n", "  why  "),
              R"({"company":"Acme","fyStartYear":2024,"itemKey":"gst.filed",)"
              R"("status":"not_applicable","note":"  why  ","updatedAt":"2026-12-16T04:00:00Z"})");
    EXPECT_EQ(upsert_override("Acme", 2024, "a.first", "not_applicable", ""),
              R"({"company":"Acme","fyStartYear":2024,"itemKey":"a.first",)"
              R"("status":"not_applicable","note":"","updatedAt":"2026-12-16T04:00:00Z"})");
    EXPECT_EQ(upsert_override("Acme", 2023, "gst.filed"),
              R"({"company":"Acme","fyStartYear":2023,"itemKey":"gst.filed",)"
              R"("status":"not_applicable","note":null,"updatedAt":"2026-12-16T04:00:00Z"})");
    EXPECT_EQ(upsert_override("acme", -1, "x"),
              R"({"company":"acme","fyStartYear":-1,"itemKey":"x",)"
              R"("status":"not_applicable","note":null,"updatedAt":"2026-12-16T04:00:00Z"})");

    // The listing follows the item key and not the order of storing: "a.first" was stored second
    // but comes first. The company argument is trimmed here too.
    EXPECT_EQ(listed("\tAcme ", 2024),
              R"([{"company":"Acme","fyStartYear":2024,"itemKey":"a.first",)"
              R"("status":"not_applicable","note":"","updatedAt":"2026-12-16T04:00:00Z"},)"
              R"({"company":"Acme","fyStartYear":2024,"itemKey":"gst.filed",)"
              R"("status":"not_applicable","note":"  why  ","updatedAt":"2026-12-16T04:00:00Z"}])");
    EXPECT_EQ(listed("Acme", 2022), "[]");
    // Company names are matched by case, so "ACME" finds none of the rows of "Acme"; "acme" above
    // is likewise a company of its own.
    EXPECT_EQ(listed("ACME", 2024), "[]");

    // A second upsert replaces note and time; without a note the note is gone.
    EXPECT_EQ(upsert_override("Acme", 2024, "gst.filed", "not_applicable", std::nullopt, t1),
              R"({"company":"Acme","fyStartYear":2024,"itemKey":"gst.filed",)"
              R"("status":"not_applicable","note":null,"updatedAt":"2026-12-16T04:00:01Z"})");
    // Five upserts leave four rows, because the last one met an existing company, year and key and
    // updated that row. The same key under 2023 is a separate row.
    EXPECT_EQ(query_count(pool(), "SELECT COUNT(*) FROM audit_item_overrides"), 4);

    // The arguments are trimmed as they were on storing, so the padded forms still reach the row.
    // The repeated call finds it gone.
    EXPECT_EQ(cleared(" Acme ", 2024, " gst.filed "), "true");
    EXPECT_EQ(cleared("Acme", 2024, "gst.filed"), "false");
    EXPECT_EQ(listed("Acme", 2024),
              R"([{"company":"Acme","fyStartYear":2024,"itemKey":"a.first",)"
              R"("status":"not_applicable","note":"","updatedAt":"2026-12-16T04:00:00Z"}])");
}

TEST_F(AuditOverridesTest, RefusalsComeBeforeAnyStatement) {
    struct Case {
        std::string company;
        std::string key;
        std::string status;
        std::string message;
    };
    // The checks run in the order company, key, status. The first case breaks all three rules and
    // reports the company; the second breaks two and reports the key. The status must match by
    // case.
    const Case cases[] = {
        {" ", "", "x", "error: company is required"},
        {"Acme", " \n", "x", "error: itemKey is required"},
        {"Acme", "k", "Not_Applicable", "error: status must be not_applicable"},
        {"Acme", "k", "", "error: status must be not_applicable"},
        {"Acme", "k", "applicable", "error: status must be not_applicable"},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(upsert_override(item.company, 2024, item.key, item.status), item.message);
    }
    EXPECT_EQ(listed("  ", 2024), "error: company is required");
    EXPECT_EQ(cleared("", 2024, ""), "error: company is required");
    EXPECT_EQ(cleared("Acme", 2024, " "), "error: itemKey is required");
    // The table is still empty, so no refused upsert left a row behind.
    EXPECT_EQ(query_count(pool(), "SELECT COUNT(*) FROM audit_item_overrides"), 0);
}

}  // namespace
}  // namespace zorvane::tasks
