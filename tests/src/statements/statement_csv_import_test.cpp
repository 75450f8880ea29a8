// Reading statement CSV files back: the exact JSON, how each cell is read, and the faults
// that end the read.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/statements/statement_csv_import.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::statements {
namespace {

// All the columns the reader knows, including doc_type, which the writer does not produce. It ends
// in a line break, so it also serves as a whole file without rows.
const std::string full_header =
    "date,narration,amount,direction,closing_balance,counterparty_ledger,company,bank_ledger,"
    "doc_type\n";

// Parses bytes that are expected to be good. On a fault the test is marked as failed and a null
// value comes back. The message is streamed only on failure, which matters because error() may not
// be asked of a result that holds a value.
nlohmann::json read_json(std::string_view bytes) {
    const auto read = read_statement_csv(bytes, "/data/s.csv", "s.pdf");
    EXPECT_TRUE(read.has_value()) << read.error();
    return read ? nlohmann::json::parse(read->extraction_json) : nlohmann::json();
}

TEST(ImportStatementCsv, WritesTheExtractionByteForByte) {
    testing::TempFolder folder;
    const auto path = folder / "June_Statement_pdf-1718000000.csv";
    // The first amount loses its sign while its closing balance keeps it. "1,250.00" is not read
    // as a number and gives 0.0, and 1e400 is too large for a double and gives null. The blank
    // line takes no id, so the rows are row-0 to row-2. Company and bank ledger come from the
    // second row, the first that names them, and the no-break spaces round Acme are trimmed.
    testing::write_file(path,
                        full_header +
                            "01-04-2024,  UPI/Acme \"Rent\"  ,-250.00,CR,-1200.5, Rent ,,,\n"
                            "\n"
                            "02-04-2024,,\"1,250.00\",credit,,,\u00A0Acme\u00A0,HDFC Bank,"
                            "credit_card_statement\n"
                            "03-04-2024,Interest,1e400,dr,nan,,Other,Other Bank,bank_statement\n");
    const auto read = import_statement_csv(path, "June Statement.pdf");
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_TRUE(read->doc_type_from_file);
    // The whole text is compared, so the alphabetical order of the keys and the form of the
    // numbers are fixed as well.
    EXPECT_EQ(read->extraction_json,
              R"({"bankLedger":"HDFC Bank","company":"Acme","csvPath":")" + path.string() +
                  R"(","docType":"bank_statement","filename":"June Statement.pdf","meta":{},)"
                  R"("reconciliation":{"issues":[],"ok":true},"rows":[)"
                  R"({"amount":250.0,"closingBalance":-1200.5,"counterpartyLedger":"Rent",)"
                  R"("date":"01-04-2024","direction":"cr","id":"row-0",)"
                  R"("narration":"UPI/Acme \"Rent\""},)"
                  R"({"amount":0.0,"closingBalance":null,"counterpartyLedger":null,)"
                  R"("date":"02-04-2024","direction":"dr","id":"row-1","narration":""},)"
                  R"({"amount":null,"closingBalance":null,"counterpartyLedger":null,)"
                  R"("date":"03-04-2024","direction":"dr","id":"row-2","narration":"Interest"}]})");
}

TEST(ImportStatementCsv, ReadsAmountsWithTheirGrammar) {
    struct Case {
        std::string cell;
        nlohmann::json amount;
    };
    // There are three outcomes: a number gives its size without the sign, text that is no plain
    // number gives 0.0, and infinity or NaN gives null. Thousands commas, brackets and a currency
    // sign all make the cell no number.
    const Case cases[] = {
        {"-250.00", 250.0}, {"+250", 250.0},      {"250", 250.0},     {" 250 ", 250.0},
        {"1e3", 1000.0},    {"\"1,250.00\"", 0.0}, {"(250)", 0.0},     {"\u20B9250", 0.0},
        {"", 0.0},          {"abc", 0.0},          {"-inf", nullptr},  {"NaN", nullptr},
    };
    for (const auto& [cell, amount] : cases) {
        // The cell goes into the line as it is, so a case that contains a comma has to bring its
        // own quotes.
        const auto json = read_json("date,amount\n01-04-2024," + cell + "\n");
        EXPECT_EQ(json["rows"][0]["amount"], amount) << cell;
    }
}

TEST(ImportStatementCsv, ReadsClosingBalancesWithTheirSign) {
    struct Case {
        std::string cell;
        nlohmann::json balance;
    };
    // Unlike an amount, a balance that is blank or unreadable becomes null and not 0.0. That keeps
    // a true balance of 0 apart from one that is not known.
    const Case cases[] = {
        {"-1200.5", -1200.5}, {"0", 0.0},         {"\"1,200.50\"", nullptr},
        {"", nullptr},        {"  ", nullptr},    {"inf", nullptr},
    };
    for (const auto& [cell, balance] : cases) {
        const auto json = read_json("date,amount,closing_balance\nd,1," + cell + "\n");
        EXPECT_EQ(json["rows"][0]["closingBalance"], balance) << cell;
    }
    // A file without the column gives the same null as an empty cell.
    EXPECT_EQ(read_json("date,amount\nd,1\n")["rows"][0]["closingBalance"], nullptr);
}

TEST(ImportStatementCsv, OnlyCrInAnyCaseIsACredit) {
    // The cell is trimmed, no-break space included, and then compared with "cr" in any case.
    // Whatever else it holds, "credit" and an empty cell included, counts as a debit.
    const std::pair<std::string, std::string> cases[] = {
        {"CR", "cr"}, {"Cr", "cr"},    {" cr ", "cr"}, {"\tcR\u00A0", "cr"},
        {"credit", "dr"}, {"C", "dr"}, {"", "dr"},     {"dr", "dr"},
    };
    for (const auto& [cell, direction] : cases) {
        const auto json = read_json("date,amount,direction\nd,1," + cell + "\n");
        EXPECT_EQ(json["rows"][0]["direction"], direction) << cell;
    }
    EXPECT_EQ(read_json("date,amount\nd,1\n")["rows"][0]["direction"], "dr");
}

TEST(ImportStatementCsv, FirstCompanyAndBankLedgerLastDocType) {
    // The blank cells of the first row are passed over, so Acme and HDFC win and the later Other
    // and SBI are ignored. For the type the last known value wins: the capitalised
    // Credit_Card_Statement and "anything" are not known, so bank_statement from the second row
    // stands.
    const auto json = read_json(
        "date,amount,company,bank_ledger,doc_type\n"
        "d,1,, ,credit_card_statement\n"
        "d,1,Acme,HDFC,bank_statement\n"
        "d,1,Other,SBI,Credit_Card_Statement\n"
        "d,1,,,anything\n");
    EXPECT_EQ(json["company"], "Acme");
    EXPECT_EQ(json["bankLedger"], "HDFC");
    EXPECT_EQ(json["docType"], "bank_statement");

    // The later row wins here, and the spaces round its value are trimmed before it is compared.
    const auto credit = read_statement_csv(
        "date,amount,doc_type\nd,1,bank_statement\nd,1, credit_card_statement \n", "p", "f");
    ASSERT_TRUE(credit.has_value());
    EXPECT_EQ(nlohmann::json::parse(credit->extraction_json)["docType"], "credit_card_statement");
    EXPECT_TRUE(credit->doc_type_from_file);
}

TEST(ImportStatementCsv, AHeaderOnlyFileSaysNothing) {
    const auto read = read_statement_csv(full_header, "p.csv", "f");
    ASSERT_TRUE(read.has_value());
    // The doc_type column is present but no row fills it, so the type below is the default and the
    // flag stays false.
    EXPECT_FALSE(read->doc_type_from_file);
    EXPECT_EQ(read->extraction_json,
              R"({"bankLedger":null,"company":null,"csvPath":"p.csv","docType":"bank_statement",)"
              R"("filename":"f","meta":{},"reconciliation":{"issues":[],"ok":true},"rows":[]})");
}

TEST(ImportStatementCsv, FindsColumnsByNameAnyCaseNoTrimming) {
    // "Date" and "date" both fit the wanted name, and the first in the header is used. The order
    // of the columns does not matter.
    const auto json = read_json("Narration,AMOUNT,Date,date\n  text  ,5,01-04-2024,ignored\n");
    EXPECT_EQ(json["rows"][0]["date"], "01-04-2024");
    EXPECT_EQ(json["rows"][0]["narration"], "text");
    EXPECT_EQ(json["rows"][0]["amount"], 5.0);
    // Without a narration column the date stands in for it.
    EXPECT_EQ(read_json("date,amount\n 02-04-2024 ,5\n")["rows"][0]["narration"], "02-04-2024");
    // The writer's files carry no mark, but a file saved by a spreadsheet may.
    EXPECT_EQ(read_json("\xEF\xBB\xBF" "date,amount\nd,1\n")["rows"][0]["date"], "d");
}

TEST(ImportStatementCsv, RefusesWhatItCannotRead) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
    };
    const Case cases[] = {
        {"no date column (named first)", "narration,total\nx,1\n", "CSV missing date column"},
        {"no amount column", "date,Amount \nd,1\n", "CSV missing amount column"},
        {"empty file", "", "CSV missing date column"},
        {"short record", "date,amount,direction\nd,1,cr\nd,1\n",
         "CSV row 2 (line 3) has 2 fields, but the header row has 3"},
        {"long record after a blank line", "date,amount\n\nd,1,x\n",
         "CSV row 1 (line 3) has 3 fields, but the header row has 2"},
        {"bad UTF-8 in the header", "date,amo\xFFunt\n", "CSV header row is not valid UTF-8 (line 1)"},
        {"bad UTF-8 in a row", "date,amount\nd,1\nd,\xC3\n", "CSV row on line 3 is not valid UTF-8"},
        {"quote never closed", "date,amount\nd,\"1\n", "CSV quote opened on line 2 is never closed"},
    };
    for (const auto& [name, bytes, message] : cases) {
        const auto read = read_statement_csv(bytes, "p", "f");
        ASSERT_FALSE(read.has_value()) << name;
        EXPECT_EQ(read.error(), message) << name;
    }
}

TEST(ImportStatementCsv, AMissingFileGivesTheSystemText) {
    testing::TempFolder folder;
    const auto read = import_statement_csv(folder / "missing.csv", "f");
    ASSERT_FALSE(read.has_value());
    // The message is the system's own text with its error number, without the path, so a caller
    // that wants to name the file has to add it.
    EXPECT_EQ(read.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace zorvane::statements
