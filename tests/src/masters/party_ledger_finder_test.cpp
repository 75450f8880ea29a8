/*
 * Checks how a supplier's GSTIN or name is matched to a ledger, using XML answers built in the
 * test, with no gateway or double involved. The first test pins the keys that names and GSTINs are
 * reduced to, and the others pin the search that relies on them. Helpers build the ledger list and
 * flatten each result to one line of text, so a case is an input and the expected line.
 */
#include "src/masters/party_ledger_finder.h"

#include <gtest/gtest.h>

namespace zorvane::masters {
namespace {

TEST(PartyNameKey, CompanyFormWordsPunctuationAndCaseAreSetAside) {
    // Company form words are removed as plain letters, not as whole words, so "Ltdx" leaves "x".
    // Co is kept. A name made only of such words gives an empty key.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Sharma Traders Pvt. Ltd.", "sharma traders"},
        {"Sharma Traders Private Limited", "sharma traders"},
        {"SHARMA TRADERS PVT LTD", "sharma traders"},
        {"Sharma Traders Pvt.Ltd.", "sharma traders"},
        {"Sharma & Sons LLP", "sharma sons"},
        {"Unlimited Foods", "un foods"},  // replaced inside the word too
        {"Café Royal", "caf royal"},      // a non-ASCII letter breaks the word
        {"  Ácme   Ltd  ", "cme"},
        {"Pvt Ltd", ""},
        {"", ""},
        {"Ltdx Co", "x co"},
    };
    for (const auto& [name, key] : cases) {
        EXPECT_EQ(normalize_party_name(name), key) << name;
    }
    // Blanks and hyphens are dropped and letters raised to upper case; what has nothing else
    // becomes empty.
    EXPECT_EQ(gstin_key("29aaaci 1234a-1z1"), "29AAACI1234A1Z1");
    EXPECT_EQ(gstin_key(" - "), "");
}

// Names and parents are put in unescaped, so callers must pass text that is already valid XML. An
// empty GSTIN leaves its element out.
std::string ledger(std::string_view name, std::string_view parent, std::string_view gstin = {}) {
    std::string element = "<LEDGER NAME=\"" + std::string(name) + "\" RESERVEDNAME=\"\">";
    element += "<PARENT TYPE=\"String\">" + std::string(parent) + "</PARENT>";
    if (!gstin.empty()) {
        element += "<PARTYGSTIN TYPE=\"String\">" + std::string(gstin) + "</PARTYGSTIN>";
    }
    return element + "</LEDGER>";
}

// Contractors sits below Sundry Creditors, so a ledger in it takes part only if the search follows
// parents upwards.
const std::string groups_answer =
    "<ENVELOPE><COLLECTION>"
    "<GROUP NAME=\"Sundry Creditors\"><PARENT>Current Liabilities</PARENT></GROUP>"
    "<GROUP NAME=\"Contractors\"><PARENT>Sundry Creditors</PARENT></GROUP>"
    "<GROUP NAME=\"Sundry Debtors\"><PARENT>Current Assets</PARENT></GROUP>"
    "</COLLECTION></ENVELOPE>";

std::string answer(std::initializer_list<std::string> ledgers) {
    std::string text = "<ENVELOPE><COLLECTION>";
    for (const std::string& element : ledgers) {
        text += element;
    }
    return text + "</COLLECTION></ENVELOPE>";
}

std::string found(const std::string& ledgers, std::string_view gstin, std::string_view name) {
    const auto match = find_party_ledger(ledgers, groups_answer, gstin, name);
    return match ? match->name + " by " + match->matched_by : "none";
}

TEST(PartyLedgerFinder, GstinThenExactNameThenTheOnlyPartialName) {
    // Order matters: the first and last ledgers share the key "sharma traders", and the GSTIN
    // match stands after a name match.
    const std::string creditors = answer({
        ledger("Sharma Traders Private Limited", "Contractors"),
        ledger("Sharma Traders Mumbai", "Sundry Creditors"),
        ledger("Initech Supplies", "Sundry Creditors", "29AAACI1234A1Z1"),
        ledger("Globex Corp", "Sundry Debtors", "27GLOBEX0000A1Z1"),
        ledger("Sharmas", "Sundry Creditors"),
        ledger("Sharma Traders Delhi", "sundry creditors"),
        ledger("Sharma Traders Pvt Ltd", "Sundry Creditors"),
    });
    struct Case {
        std::string_view gstin;
        std::string_view name;
        std::string_view expected;
    };
    // "Sharma" begins several creditors, so it is ambiguous. A wanted name longer than the
    // ledger's does not match either, and an empty key must match nothing rather than everything.
    const Case cases[] = {
        {"29aaaci 1234a-1z1", "", "Initech Supplies by gstin"},
        // A GSTIN match wins over an exact name match on an earlier ledger.
        {"29AAACI1234A1Z1", "Sharma Traders Pvt. Ltd.", "Initech Supplies by gstin"},
        // The first of two equal name keys.
        {"", "Sharma Traders Pvt. Ltd.", "Sharma Traders Private Limited by name"},
        {"", "Sharma Traders", "Sharma Traders Private Limited by name"},
        {"", "Sharma", "none"},
        {"", "Initech", "Initech Supplies by partial_name"},
        {"", "Sharma Traders Mumbai Branch", "none"},
        // Only sundry creditors take part.
        {"27GLOBEX0000A1Z1", "Globex Corp", "none"},
        {"", "Pvt Ltd", "none"},
        {"", "", "none"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(found(creditors, c.gstin, c.name), c.expected) << c.gstin << " / " << c.name;
    }
}

TEST(PartyLedgerFinder, PartialMatchesCountOnlyWhenUnambiguous) {
    const std::string two = answer({ledger("Sharma Traders Mumbai", "Sundry Creditors"),
                                     ledger("Sharma Traders Delhi", "Sundry Creditors")});
    EXPECT_EQ(found(two, "", "Sharma Traders"), "none");
    const std::string one = answer({ledger("Sharma Traders Mumbai", "Sundry Creditors")});
    EXPECT_EQ(found(one, "", "Sharma Traders"), "Sharma Traders Mumbai by partial_name");
    // A partial match needs whole words: "sharma" is only the beginning of the word "sharmas", so
    // even a single candidate is turned down.
    const std::string sharmas = answer({ledger("Sharmas", "Sundry Creditors")});
    EXPECT_EQ(found(sharmas, "", "Sharma"), "none");
}

}  // namespace
}  // namespace zorvane::masters
