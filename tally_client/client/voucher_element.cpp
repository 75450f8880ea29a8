/*
 * Writes one voucher as a VOUCHER element: three attributes, the header fields, then one
 * ALLLEDGERENTRIES.LIST element for each object in the map's array of that name.
 */
#include "tally_client/client/voucher_element.h"

#include <array>

namespace zorvane::tally_client {

void write_voucher_element(RequestWriter& writer, std::string_view voucher_type,
                           std::string_view view, const MasterMap& voucher) {
    const std::array attributes{RequestAttribute{"VCHTYPE", voucher_type},
                                RequestAttribute{"ACTION", "Create"},
                                RequestAttribute{"OBJVIEW", view}};
    write_xml_start_with_attributes(writer, "VOUCHER", attributes);
    // The output follows the order of this list, not that of the map. Apart from the entries
    // below, a key of the map that is not listed here is left out.
    for (const std::string_view key :
         {"DATE", "EFFECTIVEDATE", "VOUCHERTYPENAME", "VOUCHERNUMBER", "REFERENCE", "NARRATION",
          "PARTYLEDGERNAME", "PERSISTEDVIEW", "ISINVOICE"}) {
        write_map_field(writer, voucher, key);
    }
    // A missing key, or a value that is not an array, gives a voucher without entries and no
    // error.
    if (const auto entries = voucher.find("ALLLEDGERENTRIES.LIST");
        entries != voucher.end() && entries->is_array()) {
        for (const nlohmann::json& entry : *entries) {
            if (!entry.is_object()) {
                continue;
            }
            write_xml_start(writer, "ALLLEDGERENTRIES.LIST");
            for (const std::string_view key :
                 {"LEDGERNAME", "ISDEEMEDPOSITIVE", "ISPARTYLEDGER", "AMOUNT"}) {
                write_map_field(writer, entry, key);
            }
            write_xml_end(writer, "ALLLEDGERENTRIES.LIST");
        }
    }
    write_xml_end(writer, "VOUCHER");
}

}  // namespace zorvane::tally_client
