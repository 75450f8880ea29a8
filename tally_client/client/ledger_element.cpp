/*
 * Turns one ledger's map into a LEDGER element by appending to the request writer in a single
 * forward pass, so the order of the calls is the order of the XML. Plain fields are looked up by
 * key and left out when absent or null, whatever order the map holds them in. Nested objects are
 * picked with object_field; mailing and payment details are written by helpers here, the TDS, HSN
 * and GST lists and the language names by the shared fragment writers.
 */
#include "tally_client/client/ledger_element.h"

#include "tally_client/client/master_fragments.h"

namespace zorvane::tally_client {
namespace {

void write_map_fields(RequestWriter& writer, const MasterMap& map,
                      std::initializer_list<std::string_view> keys) {
    // The order of the keys decides the order of the elements; a key the map lacks adds nothing.
    for (const std::string_view key : keys) {
        write_map_field(writer, map, key);
    }
}

void write_mailing_details(RequestWriter& writer, const MasterMap& mailing) {
    write_xml_start(writer, "LEDMAILINGDETAILS.LIST");
    write_map_fields(writer, mailing, {"APPLICABLEFROM", "MAILINGNAME"});
    // An empty array still writes an empty ADDRESS.LIST; a missing member, or one that is no
    // array, leaves the whole list out.
    if (const auto lines = mailing.find("ADDRESS.LIST");
        lines != mailing.end() && lines->is_array()) {
        const RequestAttribute string_type{"TYPE", "String"};
        write_xml_start_with_attributes(writer, "ADDRESS.LIST", std::span(&string_type, 1));
        for (const nlohmann::json& line : *lines) {
            // Each line is an object with its own ADDRESS member, so two such objects give two
            // ADDRESS elements within the one list. A bare string in the array is passed over.
            if (line.is_object()) {
                write_map_field(writer, line, "ADDRESS");
            }
        }
        write_xml_end(writer, "ADDRESS.LIST");
    }
    write_map_fields(writer, mailing, {"COUNTRY", "STATE", "PINCODE"});
    write_xml_end(writer, "LEDMAILINGDETAILS.LIST");
}

void write_payment_details(RequestWriter& writer, const MasterMap& payment) {
    write_xml_start(writer, "PAYMENTDETAILS.LIST");
    write_map_fields(
        writer, payment,
        {"PAYMENTFAVOURING", "TRANSACTIONNAME", "SETASDEFAULT", "DEFAULTTRANSACTIONTYPE",
         "CHEQUECROSSCOMMENT", "VIRTUALPAYMENTADDRESS", "IFSCODE", "BANKNAME", "ACCOUNTNUMBER"});
    // The map's key has no ".LIST" ending here, while the element written does; the same holds for
    // PAYMENTDETAILS.
    if (const MasterMap* beneficiary = object_field(payment, "BENEFICIARYCODEDETAILS")) {
        write_xml_start(writer, "BENEFICIARYCODEDETAILS.LIST");
        write_map_field(writer, *beneficiary, "BENEFICIARYCODE");
        write_xml_end(writer, "BENEFICIARYCODEDETAILS.LIST");
    }
    write_xml_end(writer, "PAYMENTDETAILS.LIST");
}

}  // namespace

void write_ledger_element(RequestWriter& writer, const MasterMap& ledger) {
    const RequestAttribute action{"Action", "Create"};
    write_xml_start_with_attributes(writer, "LEDGER", std::span(&action, 1));
    write_map_field(writer, ledger, "NAME");
    // A number or null as PARENT writes nothing, but an empty string still writes an empty
    // element. The text goes through the full escape, quotes included, unlike the map fields
    // around it.
    if (const auto parent = ledger.find("PARENT"); parent != ledger.end() && parent->is_string()) {
        write_xml_text_element(writer, "PARENT", parent->get_ref<const std::string&>());
    }
    write_map_fields(
        writer, ledger,
        {"OPENINGBALANCE", "INCOMETAXNUMBER", "GSTAPPLICABLE", "APPROPRIATEFOR", "GSTAPPROPRIATETO",
         "EXCISEALLOCTYPE", "GSTTYPEOFSUPPLY", "GSTDUTYHEAD", "RATEOFTAXCALCULATION", "TAXTYPE",
         "BILLCREDITPERIOD", "ISBILLWISEON", "ISCREDITDAYSCHKON"});
    if (const MasterMap* mailing = object_field(ledger, "LEDMAILINGDETAILS.LIST")) {
        write_mailing_details(writer, *mailing);
    }
    write_map_fields(writer, ledger,
                     {"BANKDETAILS", "IFSCODE", "BANKACCHOLDERNAME", "SWIFTCODE", "BRANCHNAME",
                      "BANKBSRCODE", "ODLIMIT"});
    if (const MasterMap* payment = object_field(ledger, "PAYMENTDETAILS")) {
        write_payment_details(writer, *payment);
    }
    write_map_fields(writer, ledger,
                     {"ISTDSAPPLICABLE", "TDSDEDUCTEETYPE", "DEDUCTINSAMEVCH", "TDSAPPLICABLE"});
    // These three take the pointer as it is and write nothing for null, so they need no test here,
    // unlike the mailing and payment helpers, which take a reference.
    write_tds_category_details(writer, object_field(ledger, "TDSCATEGORYDETAILS.LIST"));
    write_hsn_details(writer, object_field(ledger, "HSNDETAILS.LIST"));
    write_gst_details(writer, object_field(ledger, "GSTDETAILS.LIST"));
    // Only a text NAME can feed the language names: a NAME of 42 is written as the field above,
    // yet gives no LANGUAGENAME.LIST.
    if (const auto name = ledger.find("NAME"); name != ledger.end() && name->is_string()) {
        const auto aliases = ledger.find("ALIAS");
        write_language_names(writer, name->get_ref<const std::string&>(),
                             aliases != ledger.end() ? &*aliases : nullptr, false);
    }
    write_xml_end(writer, "LEDGER");
}

}  // namespace zorvane::tally_client
