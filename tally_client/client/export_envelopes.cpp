/*
 * Builds the XML text of export requests in two ways. The typed builders share one skeleton: the
 * header opens ENVELOPE, open_static_variables opens BODY, DESC and STATICVARIABLES, the builder
 * adds its variables and closes STATICVARIABLES, an inline collection may follow, and
 * finish_envelope closes the rest. The elements are opened and closed by different functions, so
 * that order has to be kept. The generic builder instead assembles JSON objects and lets
 * write_request_map turn them into elements.
 */
#include "tally_client/client/export_envelopes.h"

#include <array>
#include <span>

#include "src/util/text.h"
#include "tally_client/client/normalize_tally_date.h"

namespace zorvane::tally_client {
namespace {

constexpr std::string_view kExportFormat = "$$SysName:XML";
constexpr std::string_view kNativeMethod = "*, *.*";

// An inline collection: the attributes of COLLECTION, its TYPE, NATIVEMETHOD (empty when the
// collection has none) and the fields it fetches.
struct InlineCollection {
    // The spans and views own nothing. They refer to the constant arrays and literals in this
    // namespace, so a collection can be built as a temporary argument for one call.
    std::span<const RequestAttribute> attributes;
    std::string_view type;
    std::string_view native_method;
    std::span<const std::string_view> fetch;
};

// The company and currency collections are defined alike apart from their names.
constexpr std::array<RequestAttribute, 7> custom_collection_attributes(std::string_view name) {
    // The attributes keep a view of the name, not a copy, so the name must outlive the array; the
    // callers pass string literals.
    return {RequestAttribute{"NAME", name},           RequestAttribute{"ISMODIFY", "No"},
            RequestAttribute{"ISFIXED", "No"},        RequestAttribute{"ISINITIALIZE", "No"},
            RequestAttribute{"ISOPTION", "No"},       RequestAttribute{"ISINTERNAL", "No"},
            RequestAttribute{"FETCHALLFIELDS", "Yes"}};
}

constexpr auto kCompanyDetailsAttributes = custom_collection_attributes("CustomCompanyCollection");
// The declared size must equal the number of names. A larger one would still compile, and the
// leftover empty views would be written as empty FETCH elements.
constexpr std::array<std::string_view, 28> kCompanyDetailsFetch{
    "Name",
    "BasicCompanyFormalName",
    "GUID",
    "CompanyNumber",
    "StartingFrom",
    "BooksFrom",
    "AuditedUpto",
    "CurrencyName",
    "Email",
    "Website",
    "PhoneNumber",
    "FaxNumber",
    "Address",
    "StateName",
    "CountryName",
    "CountryISDCode",
    "Pincode",
    "GSTRegistrationNumber",
    "GSTRegistrationType",
    "IncomeTaxNumber",
    "IsGSTOn",
    "IsAccountingOn",
    "IsInventoryOn",
    "IsBillWiseOn",
    "IsPayrollOn",
    "IsSecurityOn",
    "PreVisInvoicingOn",
    "PreVisMultiCurrencyOn",
};

constexpr std::array kVoucherAttributes{
    RequestAttribute{"NAME", "AllVouchers"},
    RequestAttribute{"ISFIXED", "Yes"},
    RequestAttribute{"FETCHALLFIELDS", "Yes"},
};
constexpr std::array<std::string_view, 6> kVoucherFetch{
    "Date", "VoucherNumber", "VoucherTypeName", "Amount", "MasterID", "PartyLedgerName",
};

constexpr auto kVoucherTypeAttributes = custom_collection_attributes("CustomVoucherTypeCollection");
constexpr std::array<std::string_view, 2> kVoucherTypeFetch{"Name", "Parent"};

constexpr auto kLedgerTaxAttributes = custom_collection_attributes("CustomLedgerTaxCollection");
constexpr std::array<std::string_view, 3> kLedgerTaxFetch{"Name", "TaxType", "GSTDutyHead"};

constexpr auto kCurrencyAttributes = custom_collection_attributes("CustomCurrencyCollection");
constexpr std::array<std::string_view, 11> kCurrencyFetch{
    "Name",
    "OriginalName",
    "MailingName",
    "ExpandedSymbol",
    "DecimalSymbol",
    "DecimalPlaces",
    "DecimalPlacesForPrinting",
    "IsSuffix",
    "HasSpace",
    "InMillions",
    "GUID",
};

constexpr std::array kCompanyListAttributes{
    RequestAttribute{"NAME", "SDKListOfCompanies"},
    RequestAttribute{"ISMODIFY", "No"},
};
constexpr std::array<std::string_view, 1> kCompanyListFetch{"Name"};

// Everything after the header up to STATICVARIABLES' own content: BODY, DESC,
// STATICVARIABLES and the export format every request carries first.
void open_static_variables(RequestWriter& writer) {
    // On return all three elements are still open. The caller adds its own variables and must
    // close STATICVARIABLES itself before it writes a collection or finishes the envelope.
    write_xml_start(writer, "BODY");
    write_xml_start(writer, "DESC");
    write_xml_start(writer, "STATICVARIABLES");
    write_xml_text_element(writer, "SVEXPORTFORMAT", kExportFormat);
}

void write_inline_collection(RequestWriter& writer, const InlineCollection& collection) {
    // TDL is a sibling of STATICVARIABLES inside DESC, so this runs after that element is closed
    // and before finish_envelope closes DESC.
    write_xml_start(writer, "TDL");
    write_xml_start(writer, "TDLMESSAGE");
    write_xml_start_with_attributes(writer, "COLLECTION", collection.attributes);
    write_xml_text_element(writer, "TYPE", collection.type);
    if (!collection.native_method.empty()) {
        write_xml_text_element(writer, "NATIVEMETHOD", collection.native_method);
    }
    // Each field becomes its own FETCH element, in array order: the voucher types give one for
    // Name, then one for Parent.
    for (const std::string_view field : collection.fetch) {
        write_xml_text_element(writer, "FETCH", field);
    }
    write_xml_end(writer, "COLLECTION");
    write_xml_end(writer, "TDLMESSAGE");
    write_xml_end(writer, "TDL");
}

RequestText finish_envelope(RequestWriter&& writer) {
    // Closes, innermost first, what open_static_variables and write_export_header left open. The
    // writer is moved from at the end and must not be used by the caller afterwards.
    write_xml_end(writer, "DESC");
    write_xml_end(writer, "BODY");
    write_xml_end(writer, "ENVELOPE");
    return finish_xml_string(std::move(writer));
}

// A collection export whose only static variable besides the format is the company.
RequestText build_company_collection(std::string_view id, std::optional<std::string_view> company,
                                     const InlineCollection& collection) {
    RequestWriter writer;
    // Callers pass as id the same text as the collection's NAME attribute, which ties the header's
    // ID to the definition written further down. Changing one means changing the other.
    write_export_header(writer, "EXPORT", "COLLECTION", id);
    open_static_variables(writer);
    write_current_company(writer, company);
    write_xml_end(writer, "STATICVARIABLES");
    write_inline_collection(writer, collection);
    return finish_envelope(std::move(writer));
}

// The comparison ignores case but the result keeps the caller's spelling: "LEDGER" stays "LEDGER",
// "Voucher" becomes "DayBook" and "Unit" becomes "List of Units".
std::string export_id_for_kind(std::string_view kind) {
    const std::string lowered = util::ascii_lower(kind);
    if (lowered == "group" || lowered == "ledger" || lowered == "company") {
        return std::string(kind);
    }
    if (lowered == "voucher") {
        return "DayBook";
    }
    return "List of " + std::string(kind) + "s";
}

// Returns null for an absent member as well as for one that is not an object, so write_request_map
// skips both alike. The pointer refers into the caller's JSON and is valid only while that stays
// unchanged.
const nlohmann::json* object_member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto member = object.find(key);
    if (member == object.end() || !member->is_object()) {
        return nullptr;
    }
    return &*member;
}

// The element `name` holding each member of `object`, in key order, written by `write_member`.
void write_members(RequestWriter& writer, std::string_view name, const nlohmann::json& object,
                   void (*write_member)(RequestWriter&, std::string_view, const nlohmann::json&)) {
    // The element is written even when the object has no members. The function pointer lets one
    // loop serve both map elements and general JSON elements.
    write_xml_start(writer, name);
    for (auto member = object.begin(); member != object.end(); ++member) {
        write_member(writer, member.key(), *member);
    }
    write_xml_end(writer, name);
}

}  // namespace

void write_export_header(RequestWriter& writer, std::string_view tally_request,
                         std::string_view type, std::string_view id) {
    write_xml_start(writer, "ENVELOPE");
    write_xml_start(writer, "HEADER");
    write_xml_text_element(writer, "VERSION", "1");
    write_xml_text_element(writer, "TALLYREQUEST", tally_request);
    write_xml_text_element(writer, "TYPE", type);
    write_xml_text_element(writer, "ID", id);
    write_xml_end(writer, "HEADER");
}

RequestText build_report_export_request(std::string_view report_name,
                                        std::optional<std::string_view> from_date,
                                        std::optional<std::string_view> to_date,
                                        std::optional<std::string_view> company, bool explode) {
    RequestWriter writer;
    write_export_header(writer, "Export", "Data", report_name);
    open_static_variables(writer);
    if (explode) {
        write_xml_text_element(writer, "EXPLODEFLAG", "Yes");
    }
    // An absent date writes no element here, unlike in the voucher collection, which substitutes a
    // default.
    if (from_date) {
        const auto from = normalize_tally_date(*from_date);
        if (!from) {
            // Leaving in the middle of the envelope is harmless: the half-written text is dropped
            // with the local writer, and the caller sees only the error.
            return std::unexpected(from.error());
        }
        write_xml_date_element(writer, "SVFROMDATE", *from);
    }
    if (to_date) {
        const auto to = normalize_tally_date(*to_date);
        if (!to) {
            return std::unexpected(to.error());
        }
        write_xml_date_element(writer, "SVTODATE", *to);
    }
    write_current_company(writer, company);
    write_xml_end(writer, "STATICVARIABLES");
    return finish_envelope(std::move(writer));
}

RequestText build_company_details_request(std::optional<std::string_view> company) {
    return build_company_collection(
        "CustomCompanyCollection", company,
        {kCompanyDetailsAttributes, "Company", kNativeMethod, kCompanyDetailsFetch});
}

RequestText build_voucher_collection_request(std::optional<std::string_view> from_date,
                                             std::optional<std::string_view> to_date,
                                             std::optional<std::string_view> company) {
    // The default goes through the same normalization as a caller's date, so both reach the writer
    // in one form. Both dates are checked before any text is written, but their order relative to
    // each other is not.
    const auto from = normalize_tally_date(from_date.value_or("19000101"));
    if (!from) {
        return std::unexpected(from.error());
    }
    const auto to = normalize_tally_date(to_date.value_or("99991231"));
    if (!to) {
        return std::unexpected(to.error());
    }
    RequestWriter writer;
    write_export_header(writer, "EXPORT", "COLLECTION", "All Vouchers");
    open_static_variables(writer);
    write_xml_date_element(writer, "SVFROMDATE", *from);
    write_xml_date_element(writer, "SVTODATE", *to);
    write_current_company(writer, company);
    write_xml_end(writer, "STATICVARIABLES");
    write_inline_collection(writer, {kVoucherAttributes, "Voucher", kNativeMethod, kVoucherFetch});
    return finish_envelope(std::move(writer));
}

RequestText build_currency_collection_request(std::optional<std::string_view> company) {
    return build_company_collection(
        "CustomCurrencyCollection", company,
        {kCurrencyAttributes, "CURRENCY", kNativeMethod, kCurrencyFetch});
}

RequestText build_voucher_type_collection_request(std::optional<std::string_view> company) {
    return build_company_collection(
        "CustomVoucherTypeCollection", company,
        {kVoucherTypeAttributes, "VoucherType", kNativeMethod, kVoucherTypeFetch});
}

RequestText build_ledger_tax_collection_request(std::optional<std::string_view> company) {
    return build_company_collection(
        "CustomLedgerTaxCollection", company,
        {kLedgerTaxAttributes, "Ledger", kNativeMethod, kLedgerTaxFetch});
}

RequestText build_company_list_request() {
    // The empty native method makes write_inline_collection leave NATIVEMETHOD out, so the request
    // asks for Name alone.
    return build_company_collection("SDKListOfCompanies", std::nullopt,
                                    {kCompanyListAttributes, "Company", {}, kCompanyListFetch});
}

RequestText build_export_request(std::string_view type, std::string_view kind,
                                 const std::optional<nlohmann::json>& options) {
    const bool voucher_kind = util::ascii_lower(kind) == "voucher";
    // nlohmann::json keeps object keys sorted, so this header is written as ID, TALLYREQUEST,
    // TYPE, VERSION whatever the order of these assignments, while write_export_header starts with
    // VERSION.
    nlohmann::json header = nlohmann::json::object();
    header["VERSION"] = "1";
    header["TALLYREQUEST"] = "EXPORT";
    header["TYPE"] = std::string(type);
    header["ID"] = export_id_for_kind(kind);

    nlohmann::json statics = nlohmann::json::object();
    // Set before the options are copied, so an option with the key SVEXPORTFORMAT replaces this
    // default.
    statics["SVEXPORTFORMAT"] = std::string(kExportFormat);
    nlohmann::json desc = nlohmann::json::object();
    // Options that are present but not a JSON object are ignored without an error.
    if (options && options->is_object()) {
        for (auto member = options->begin(); member != options->end(); ++member) {
            if (member.key() != "FETCHLIST") {
                statics[member.key()] = *member;
            }
        }
        // FETCHLIST was held back from the static variables above because it belongs directly
        // under DESC. It is copied here whatever its type; write_request_map leaves it out unless
        // it is an object.
        const auto fetch_list = options->find("FETCHLIST");
        if (!voucher_kind && fetch_list != options->end()) {
            desc["FETCHLIST"] = *fetch_list;
        }
    }
    desc["STATICVARIABLES"] = std::move(statics);
    nlohmann::json body = nlohmann::json::object();
    body["DESC"] = std::move(desc);
    return write_request_map(header, body);
}

RequestText write_request_map(const nlohmann::json& header,
                              const std::optional<nlohmann::json>& body) {
    RequestWriter writer;
    write_xml_start(writer, "ENVELOPE");
    write_xml_start(writer, "HEADER");
    // A header that is not an object yields an empty HEADER element and no error.
    if (header.is_object()) {
        for (auto member = header.begin(); member != header.end(); ++member) {
            write_map_element(writer, member.key(), *member);
        }
    }
    write_xml_end(writer, "HEADER");
    // An absent body writes no BODY at all, whereas a body holding JSON null or another non-object
    // still writes an empty BODY element.
    if (body) {
        write_xml_start(writer, "BODY");
        if (const nlohmann::json* desc = object_member(*body, "DESC")) {
            write_xml_start(writer, "DESC");
            if (const nlohmann::json* statics = object_member(*desc, "STATICVARIABLES")) {
                // Static variables go through write_map_element like the header members, while
                // TDLMESSAGE and FETCHLIST use write_json_element. The two writers are separate,
                // so moving a member between these sections can change how its value is written.
                write_members(writer, "STATICVARIABLES", *statics, write_map_element);
            }
            // TDL is written whenever it is an object, even if it ends up empty; members of it
            // other than TDLMESSAGE are passed over.
            if (const nlohmann::json* tdl = object_member(*desc, "TDL")) {
                write_xml_start(writer, "TDL");
                if (const nlohmann::json* message = object_member(*tdl, "TDLMESSAGE")) {
                    write_members(writer, "TDLMESSAGE", *message, write_json_element);
                }
                write_xml_end(writer, "TDL");
            }
            if (const nlohmann::json* fetch_list = object_member(*desc, "FETCHLIST")) {
                write_members(writer, "FETCHLIST", *fetch_list, write_json_element);
            }
            write_xml_end(writer, "DESC");
        }
        if (body->is_object()) {
            // DATA needs only to be present: unlike DESC it may hold any JSON type, and its
            // content is left to write_json_children. It follows DESC inside BODY.
            if (const auto data = body->find("DATA"); data != body->end()) {
                write_xml_start(writer, "DATA");
                write_json_children(writer, *data);
                write_xml_end(writer, "DATA");
            }
        }
        write_xml_end(writer, "BODY");
    }
    write_xml_end(writer, "ENVELOPE");
    return finish_xml_string(std::move(writer));
}

}  // namespace zorvane::tally_client
