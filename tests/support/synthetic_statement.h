// Synthetic bank-statement pages as a PDF reader would place their text runs: a bank's
// opening lines, a transactions table with wrapped narrations and amounts such as
// "1,234.50 INR" aligned on their right edge, and a totals line. The same options always give
// the same items, so tests compare the converter's output byte for byte and benchmarks
// measure the same work every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "src/processing/positioned_text_item.h"

namespace zorvane::testing {

struct StatementPageOptions {
    std::uint32_t page = 1;
    std::size_t rows = 12;        // transaction rows on the page
    std::uint32_t seed = 1;       // varies dates, narrations and amounts
    bool opening = true;          // the bank's name, the account and the period at the top
    bool totals = true;           // a totals line and the closing balance under the table
    std::size_t wrap_every = 4;   // every n-th narration wraps onto a second line (0: never)
};

namespace statement_detail {

constexpr float table_font = 9.0f;
constexpr float char_width = 0.5f;  // of the font size, an average glyph

inline float text_width(const std::string& text, float size) {
    return static_cast<float>(text.size()) * char_width * size;
}

inline std::string rupees(std::uint64_t paise) {
    std::string whole = std::to_string(paise / 100);
    // Indian grouping is not needed here: thousands separators as the bank prints them.
    for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3) {
        whole.insert(static_cast<std::size_t>(at), ",");
    }
    const std::uint64_t cents = paise % 100;
    return whole + "." + (cents < 10 ? "0" : "") + std::to_string(cents);
}

// A small linear congruential generator: reproducible on every platform.
struct Sequence {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
};

}  // namespace statement_detail

inline std::vector<processing::PositionedTextItem> synthetic_statement_page(
    const StatementPageOptions& options) {
    using namespace statement_detail;
    using processing::PositionedTextItem;
    std::vector<PositionedTextItem> items;
    auto place = [&](std::string text, float x, float y, float size) {
        const float width = text_width(text, size);
        items.push_back({std::move(text), processing::PositionedTextKind::text, x, y, width, 0.0f,
                         size, options.page});
    };
    // Right-aligned text ends at `right`.
    auto place_right = [&](std::string text, float right, float y, float size) {
        place(text, right - text_width(text, size), y, size);
    };
    // An amount as two runs, the figure and its currency code, 2 units apart as many
    // statement generators draw them.
    auto place_amount = [&](const std::string& figure, float right, float y) {
        const float code_width = text_width("INR", table_font);
        place("INR", right - code_width, y, table_font);
        place_right(figure, right - code_width - 2.0f, y, table_font);
    };

    Sequence random{options.seed * 7919ULL + options.page};
    float y = 800.0f;
    if (options.opening) {
        place("Zorvane Co-operative Bank Ltd", 50.0f, y, 14.0f);
        y -= 18.0f;
        place("Statement of account", 50.0f, y, 11.0f);
        y -= 16.0f;
        place("Account: 0012 3456 7890", 50.0f, y, table_font);
        place("Period: 01-04-2024 to 30-04-2024", 330.0f, y, table_font);
        y -= 12.0f;
        place("Customer: Asha Traders | Pune", 50.0f, y, table_font);
        y -= 30.0f;
    } else {
        place("Account: 0012 3456 7890 (continued)", 50.0f, y, table_font);
        y -= 30.0f;
    }

    constexpr float date_x = 50.0f;
    constexpr float narration_x = 110.0f;
    constexpr float debit_right = 400.0f;
    constexpr float credit_right = 480.0f;
    constexpr float balance_right = 560.0f;
    place("Date", date_x, y, table_font);
    place("Narration", narration_x, y, table_font);
    place_right("Debit", debit_right, y, table_font);
    place_right("Credit", credit_right, y, table_font);
    place_right("Balance", balance_right, y, table_font);
    y -= 14.0f;

    static const char* const parties[] = {"ASHA TRADERS", "KIRAN STORES", "ELECTRICITY BOARD",
                                          "GST PAYMENT", "SALARY APRIL", "RENT OFFICE"};
    static const char* const channels[] = {"UPI", "NEFT", "IMPS", "CHQ"};
    std::uint64_t balance = 250000000 + random.next() % 100000;
    std::uint64_t debits = 0;
    std::uint64_t credits = 0;
    for (std::size_t row = 0; row < options.rows; ++row) {
        const unsigned day = 1 + (static_cast<unsigned>(row) + options.page * 7) % 28;
        const std::string date = (day < 10 ? "0" : "") + std::to_string(day) + "-04-2024";
        const std::string narration = std::string(channels[random.next() % 4]) + "/" +
                                      std::to_string(100000 + random.next() % 900000) + "/" +
                                      parties[random.next() % 6];
        const std::uint64_t amount = 5000 + random.next() % 20000000;
        const bool credit = random.next() % 3 == 0;
        if (credit) {
            balance += amount;
            credits += amount;
        } else {
            balance -= amount;
            debits += amount;
        }
        place(date, date_x, y, table_font);
        place(narration, narration_x, y, table_font);
        place_amount(rupees(amount), credit ? credit_right : debit_right, y);
        place_amount(rupees(balance), balance_right, y);
        const bool wraps = options.wrap_every != 0 && row % options.wrap_every == options.wrap_every - 1;
        if (wraps) {
            y -= 10.0f;
            place("REF " + std::to_string(random.next() % 100000) + " TOWARDS INVOICE", narration_x,
                  y, table_font);
            y -= 12.0f;
        } else {
            y -= 14.0f;
        }
    }
    if (options.totals) {
        place("Total", narration_x, y, table_font);
        place_amount(rupees(debits), debit_right, y);
        place_amount(rupees(credits), credit_right, y);
        y -= 24.0f;
        place("Closing balance: " + rupees(balance) + " INR", 50.0f, y, table_font);
        y -= 12.0f;
        place("This is a computer-generated statement and needs no signature.", 50.0f, y, 8.0f);
    }
    place("Page " + std::to_string(options.page), 280.0f, 30.0f, 8.0f);
    return items;
}

}  // namespace zorvane::testing
