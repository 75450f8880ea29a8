/*
 * Builds the answer to an Object export by appending one LEDGER or COMPANY element between a fixed
 * head and tail. A name that matches nothing still gets head and tail, while an unknown subtype
 * gets no answer at all.
 */
#include "tests/fakes/fake_object_exports.h"

#include "tests/fakes/fake_ledger_details.h"
#include "tests/fakes/fake_xml.h"

namespace zorvane::fakes {
namespace {

constexpr std::string_view head =
    "<ENVELOPE>\r\n <HEADER>\r\n  <VERSION>1</VERSION>\r\n  <STATUS>1</STATUS>\r\n </HEADER>\r\n"
    " <BODY>\r\n  <DESC>\r\n  </DESC>\r\n  <DATA>\r\n   <TALLYMESSAGE>\r\n";
constexpr std::string_view tail = "   </TALLYMESSAGE>\r\n  </DATA>\r\n </BODY>\r\n</ENVELOPE>\r\n";

// Writes the opening tag only; the caller appends the content and the matching closing tag.
void open_object(std::string& out, std::string_view element, std::string_view name) {
    out.append("    <").append(element).append(" NAME=\"").append(fake_xml_escape(name));
    out.append("\" RESERVEDNAME=\"\">");
}

}  // namespace

std::optional<std::string> object_export_answer(const std::vector<FakeCompany>& companies,
                                                const FakeCompany& company,
                                                std::string_view subtype, std::string_view name) {
    std::string out(head);
    if (same_ascii_folded(subtype, "Ledger")) {
        for (const FakeMaster& ledger : company.ledgers) {
            // Blanks are trimmed from the asked name only, not from the stored one.
            if (!same_ascii_folded(ledger.name, trim_ascii(name))) {
                continue;
            }
            open_object(out, "LEDGER", ledger.name);
            out.append("<PARENT TYPE=\"String\">").append(fake_xml_escape(ledger.parent));
            // `gst_xml` is markup already, so it goes in unescaped, unlike the names around it.
            out.append("</PARENT>").append(ledger.gst_xml).append(party_details_object_xml(ledger));
            out.append("<LANGUAGENAME.LIST><NAME.LIST TYPE=\"String\"><NAME>");
            out.append(fake_xml_escape(ledger.name)).append("</NAME></NAME.LIST></LANGUAGENAME.LIST>");
            out.append("</LEDGER>\r\n");
            break;
        }
        return out.append(tail);
    }
    if (same_ascii_folded(subtype, "Company")) {
        for (const FakeCompany& candidate : companies) {
            // A company that is not loaded is passed over and the search goes on, so asking for it
            // answers as for an unknown name.
            if (!candidate.loaded || !same_ascii_folded(candidate.name, trim_ascii(name))) {
                continue;
            }
            open_object(out, "COMPANY", candidate.name);
            out.append("<NAME TYPE=\"String\">").append(fake_xml_escape(candidate.name));
            out.append("</NAME>").append(candidate.gst_xml).append("</COMPANY>\r\n");
            break;
        }
        return out.append(tail);
    }
    return std::nullopt;
}

}  // namespace zorvane::fakes
