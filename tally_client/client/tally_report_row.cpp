/*
 * Reads three reports with one loop that differs just in the element names it is given. Names and
 * amounts arrive as separate texts, so read_report holds them in pending variables and joins them
 * into a row when a row element ends. The public readers supply the names and return its result
 * unchanged.
 */
#include "tally_client/client/tally_report_row.h"

#include <initializer_list>

#include "tally_client/client/answer_reading.h"
#include "tally_client/client/answer_values.h"
#include "tally_client/client/xml_pull_reader.h"

namespace zorvane::tally_client {
namespace {

// The element names one report is read by; the three reports share one scheme.
struct ReportElements {
    // These lists refer to arrays that live until the calling expression ends, so the struct must
    // not be kept beyond the call.
    std::initializer_list<std::string_view> row;
    std::initializer_list<std::string_view> first_amount;
    std::initializer_list<std::string_view> second_amount;
};

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    for (const std::string_view candidate : names) {
        if (name == candidate) {
            return true;
        }
    }
    return false;
}

// For the Balance Sheet, a DSPDISPNAME text "Capital" is held, the BSAMT start tag clears the
// amounts, a BSMAINAMT text of 500.00 sets the first one, and the BSAMT end tag adds the row with
// no second amount.
std::vector<TallyReportRow> read_report(std::string_view answer, const ReportElements& elements) {
    std::vector<TallyReportRow> rows;
    XmlPullReader reader(answer);
    // The name usually comes before its row element (TallyPrime prints DSPDISPNAME in the
    // line before the amounts); a name seen once serves one row only.
    std::optional<std::string> pending_name;
    std::optional<double> first_amount;
    std::optional<double> second_amount;
    while (true) {
        const XmlEvent event = reader.next();
        switch (event.kind) {
            case XmlEventKind::StartTag:
                if (is_one_of(event.name, elements.row)) {
                    // Clears what an earlier row left behind, so a missing amount is not filled
                    // from the row before. The name is kept, since it usually came first.
                    first_amount.reset();
                    second_amount.reset();
                }
                break;
            case XmlEventKind::EndTag:
                if (is_one_of(event.name, elements.row) && pending_name) {
                    rows.push_back(
                        TallyReportRow{std::move(*pending_name), first_amount, second_amount});
                    // A moved-from optional still counts as holding a value; without this reset
                    // the next nameless row would be added too.
                    pending_name.reset();
                }
                break;
            case XmlEventKind::EmptyTag:
                // An empty row element adds no row and leaves the pending name for the next one.
                break;
            case XmlEventKind::Text: {
                const std::string_view element = innermost(reader.open_elements());
                if (element == "DSPDISPNAME") {
                    if (auto name = usable_untrimmed_text(event.text)) {
                        pending_name = std::move(name);
                    }
                } else if (is_one_of(element, elements.first_amount)) {
                    if (const auto text = usable_text(event.text)) {
                        first_amount = parse_amount(*text);
                    }
                } else if (is_one_of(element, elements.second_amount)) {
                    if (const auto text = usable_text(event.text)) {
                        second_amount = parse_amount(*text);
                    }
                }
                break;
            }
            case XmlEventKind::EndOfDocument:
            case XmlEventKind::Fault:
                return rows;
        }
    }
}

}  // namespace

std::vector<TallyReportRow> read_balance_sheet(std::string_view answer) {
    return read_report(answer, {{"BSAMT"}, {"BSMAINAMT"}, {"BSSUBAMT"}});
}

std::vector<TallyReportRow> read_trial_balance(std::string_view answer) {
    return read_report(answer, {{"DSPACCINFO"}, {"DSPCLDRAMTA"}, {"DSPCLCRAMTA"}});
}

// Rows may end with either element, and the second amount may come from either sub column. If both
// occur in one row, the later usable text decides.
std::vector<TallyReportRow> read_profit_and_loss(std::string_view answer) {
    return read_report(answer, {{"BSAMT", "PLAMT"}, {"BSMAINAMT"}, {"BSSUBAMT", "PLSUBAMT"}});
}

}  // namespace zorvane::tally_client
