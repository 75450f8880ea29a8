/*
 * Feeds voucher XML to parse_vouchers and checks the records it returns. In the table tests a body
 * is usually wrapped by vouchers_xml, and a Describer turns the resulting vouchers into one
 * compact text, so a value read into the wrong place shows up as clearly as a missing one. The
 * invoice test takes its answer and its expected postings from a shared JSON file and compares
 * them as sorted lines. The last test also passes a temporary file and reads back the fault
 * message that parsing wrote to it.
 */
#include "tally_client/client/voucher_reader.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/util/numbers.h"

namespace zorvane::tally_client {
namespace {

// The vouchers in a compact text that names only what differs from an empty record, so a
// case states exactly what the reader must have found.
class Describer {
  public:
    // Appends to out_ and returns a copy without clearing it, so a second call on the same object
    // would repeat the vouchers of the first. The cases therefore build a fresh Describer each
    // time. An empty list gives an empty text.
    std::string operator()(const std::vector<TallyVoucher>& vouchers) {
        for (const auto& voucher : vouchers) {
            out_ += "voucher";
            text("remote_id", voucher.remote_id);
            text("vch_key", voucher.vch_key);
            text("action", voucher.action);
            text("guid", voucher.guid);
            text("date", voucher.date);
            text("effective_date", voucher.effective_date);
            text("type", voucher.voucher_type_name);
            text("number", voucher.voucher_number);
            text("reference", voucher.reference);
            text("reference_date", voucher.reference_date);
            text("narration", voucher.narration);
            text("party", voucher.party_ledger_name);
            text("party_gstin", voucher.party_gstin);
            text("place_of_supply", voucher.place_of_supply);
            text("cmp_gstin", voucher.cmp_gstin);
            text("cmp_gst_registration_type", voucher.cmp_gst_registration_type);
            text("vch_entry_mode", voucher.vch_entry_mode);
            if (voucher.alter_id) {
                out_ += " alter_id=" + std::to_string(*voucher.alter_id);
            }
            if (voucher.master_id) {
                out_ += " master_id=" + std::to_string(*voucher.master_id);
            }
            number("amount", voucher.amount);
            detail(voucher.amount_detail);
            flag("invoice", voucher.is_invoice);
            flag("cancelled", voucher.is_cancelled);
            flag("optional", voucher.is_optional);
            for (const auto& entry : voucher.ledger_entries) {
                // Name and amount are written even when empty or zero, because the presence of an
                // entry is itself part of what a case checks: a zero line reads "ledger Round Off
                // 0".
                out_ +=
                    "\n  ledger " + entry.ledger_name + " " + util::format_shortest(entry.amount);
                // The two sides are written separately, so a zero entry, which has neither, can be
                // told from a credit or a deemed positive one.
                flag("credit", entry.is_credit);
                flag("deemed_positive", entry.is_deemed_positive);
                flag("party", entry.is_party_ledger);
                detail(entry.amount_detail);
                for (const auto& bill : entry.bill_allocations) {
                    out_ += "\n    bill " + bill.name + " " + util::format_shortest(bill.amount);
                    text("type", bill.bill_type);
                    detail(bill.amount_detail);
                }
            }
            for (const auto& item : voucher.inventory_entries) {
                out_ +=
                    "\n  item " + item.stock_item_name + " " + util::format_shortest(item.amount);
                number("rate", item.rate);
                number("actual", item.actual_qty);
                number("billed", item.billed_qty);
                number("discount", item.discount);
                detail(item.amount_detail);
                text("hsn", item.gst_hsn_name);
                text("hsn_description", item.gst_hsn_description);
                text("taxability", item.gst_ovrdn_taxability);
                text("type_of_supply", item.gst_ovrdn_type_of_supply);
                for (const auto& batch : item.batch_allocations) {
                    out_ += "\n    batch " + batch.godown_name + "/" + batch.batch_name + " " +
                            util::format_shortest(batch.amount);
                    number("actual", batch.actual_qty);
                    number("billed", batch.billed_qty);
                    detail(batch.amount_detail);
                }
                for (const auto& allocation : item.accounting_allocations) {
                    out_ += "\n    accounting " + allocation.ledger_name + " " +
                            util::format_shortest(allocation.amount);
                    flag("deemed_positive", allocation.is_deemed_positive);
                    detail(allocation.amount_detail);
                }
                for (const auto& rate : item.rate_details) {
                    out_ += "\n    rate " + rate.gst_rate_duty_head + " " +
                            util::format_shortest(rate.gst_rate);
                    text("valuation", rate.gst_rate_valuation_type);
                }
            }
            // The newline closes the voucher: one with nothing read still gives "voucher" and a
            // newline, while no voucher at all gives the empty text.
            out_ += "\n";
        }
        return out_;
    }

  private:
    // A present but empty text is written as the key and a bare equals sign, an absent one not at
    // all, which lets a case tell the two apart.
    void text(const char* key, const std::optional<std::string>& value) {
        if (value) {
            out_ += std::string(" ") + key + "=" + *value;
        }
    }
    // A plain string has no absent state, so an empty one is left out. Without this overload it
    // would convert to an optional that holds a value, and each empty field would print its key.
    void text(const char* key, const std::string& value) {
        if (!value.empty()) {
            out_ += std::string(" ") + key + "=" + value;
        }
    }
    // Zero is written when it is present. The shortest form drops trailing zeros, so -100.50 in
    // the XML appears as amount=-100.5.
    void number(const char* key, const std::optional<double>& value) {
        if (value) {
            out_ += std::string(" ") + key + "=" + util::format_shortest(*value);
        }
    }
    // False leaves no trace, so an expected text without the word asserts that the flag is off.
    void flag(const char* key, bool value) {
        if (value) {
            out_ += std::string(" ") + key;
        }
    }
    // The foreign currency and amount stand before the @, the base currency and exchange rate
    // after it. The sign of the foreign amount is kept, which shows whether the reader stored a
    // signed value or a magnitude.
    void detail(const std::optional<TallyForexDetail>& detail) {
        if (detail) {
            out_ += " forex(" + detail->foreign_currency + " " +
                    util::format_shortest(detail->foreign_amount) + " @ " + detail->base_currency +
                    " " + util::format_shortest(detail->exchange_rate) + ")";
        }
    }

    std::string out_;
};

// The body goes in unescaped, so a case can hold broken attributes or undefined entities. The
// reader does not need all of these levels: the fault test puts VOUCHER directly under ENVELOPE
// and still expects it to be read.
std::string vouchers_xml(std::string_view body) {
    return "<ENVELOPE><BODY><DATA><COLLECTION>" + std::string(body) +
           "</COLLECTION></DATA></BODY></ENVELOPE>";
}

// Cases are filled and unpacked by position, so initializers and structured bindings must both
// follow the order why, answer, expected. The last two share a type, and the compiler would not
// notice a swap in one of them.
struct Case {
    const char* why;
    std::string answer;
    std::string expected;
};

// Fields inside nested entries stay out of the voucher: the DATE of a ledger entry does not
// replace the voucher's own. A repeated attribute keeps its first value, and an unquoted attribute
// or one with an undefined entity is left out. Flags accept just the exact text Yes, and either of
// the two optional flags is enough to make the voucher optional.
TEST(ParseVouchers, ReadsHeadersAndFlags) {
    // Integers are trimmed and must fit 32 signed bits: 2147483647 is kept and 2147483648 refused.
    // A later unreadable number clears an earlier one, so MASTERID 1 followed by x ends with no
    // value, whereas a later NARRATION with an undefined entity leaves the earlier text in place.
    // In the case with every header field, PARTYLEDGERNAME starts with character 4, the mark of an
    // unset value, which is why no party is expected.
    const Case cases[] = {
        {"a voucher without header fields has empty texts", vouchers_xml("<VOUCHER></VOUCHER>"),
         "voucher\n"},
        {"every header field",
         vouchers_xml(
             "<VOUCHER REMOTEID=\"r-1\" VCHKEY=\"k:1\" ACTION=\"Create\" OTHER=\"x\">"
             "<GUID>g1</GUID><DATE>20240401</DATE><EFFECTIVEDATE>20240402</EFFECTIVEDATE>"
             "<VOUCHERTYPENAME>Sales</VOUCHERTYPENAME><VOUCHERNUMBER>7</VOUCHERNUMBER>"
             "<REFERENCE>INV/7</REFERENCE><REFERENCEDATE>20240331</REFERENCEDATE>"
             "<NARRATION>Sold &amp; shipped</NARRATION><PARTYLEDGERNAME>&#4; Acme</PARTYLEDGERNAME>"
             "<PARTYGSTIN>29A</PARTYGSTIN><PLACEOFSUPPLY>Karnataka</PLACEOFSUPPLY><CMPGSTIN>29B</"
             "CMPGSTIN>"
             "<CMPGSTREGISTRATIONTYPE>Regular</CMPGSTREGISTRATIONTYPE><VCHENTRYMODE>Item Invoice"
             "</VCHENTRYMODE><ALTERID> -5 </ALTERID><MASTERID>2147483647</MASTERID>"
             "<AMOUNT>-100.50</AMOUNT><ISINVOICE>Yes</ISINVOICE><ISCANCELLED>Yes</ISCANCELLED>"
             "<VCHSTATUSISOPTIONAL>Yes</VCHSTATUSISOPTIONAL></VOUCHER>"),
         "voucher remote_id=r-1 vch_key=k:1 action=Create guid=g1 date=20240401 "
         "effective_date=20240402 type=Sales "
         "number=7 reference=INV/7 reference_date=20240331 narration=Sold & shipped "
         "party_gstin=29A "
         "place_of_supply=Karnataka cmp_gstin=29B cmp_gst_registration_type=Regular "
         "vch_entry_mode=Item Invoice "
         "alter_id=-5 master_id=2147483647 amount=-100.5 invoice cancelled optional\n"},
        {"flags only for the exact text Yes",
         vouchers_xml(
             "<VOUCHER><ISINVOICE>yes</ISINVOICE><ISCANCELLED>YES</ISCANCELLED></VOUCHER>"),
         "voucher\n"},
        {"integer out of range and blank narration",
         vouchers_xml(
             "<VOUCHER><ALTERID>2147483648</ALTERID><MASTERID>1</MASTERID><MASTERID>x</MASTERID>"
             "<NARRATION>   </NARRATION></VOUCHER>"),
         "voucher\n"},
        {"duplicate and broken attributes",
         vouchers_xml(
             "<VOUCHER REMOTEID=\"first\" REMOTEID=\"second\" VCHKEY=broken ACTION=\"A &bad; B\">"
             "</VOUCHER>"),
         "voucher remote_id=first\n"},
        {"date and narration inside entries and GUID inside an item do not reach the voucher",
         vouchers_xml(
             "<VOUCHER><DATE>20240401</DATE><GUID>g</GUID><ALLLEDGERENTRIES.LIST><DATE>1</DATE>"
             "<NARRATION>n</NARRATION></ALLLEDGERENTRIES.LIST><ALLINVENTORYENTRIES.LIST><DATE>2</"
             "DATE>"
             "<GUID>h</GUID></ALLINVENTORYENTRIES.LIST></VOUCHER>"),
         "voucher guid=g date=20240401\n"},
        {"the second voucher starts empty",
         vouchers_xml("<VOUCHER><GUID>a</GUID><NARRATION>n</NARRATION><ISINVOICE>Yes</ISINVOICE>"
                      "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Cash</LEDGERNAME><AMOUNT>5</AMOUNT>"
                      "</ALLLEDGERENTRIES.LIST></VOUCHER><VOUCHER><DATE>20240402</DATE></VOUCHER>"),
         "voucher guid=a narration=n invoice\n  ledger Cash 5 credit\nvoucher date=20240402\n"},
        {"not a vouchers answer", "<ENVELOPE><HEADER><STATUS>0</STATUS></HEADER></ENVELOPE>", ""},
        {"the VOUCHER count of the counters block before the data is no voucher",
         "<ENVELOPE><HEADER><STATUS>1</STATUS></HEADER><BODY><DESC><CMPINFO><COMPANY>0</COMPANY>"
         "<VOUCHER>2</VOUCHER><LEDGER>0</LEDGER></CMPINFO></DESC><DATA><COLLECTION>"
         "<VOUCHER><GUID>a</GUID><MASTERID TYPE=\"Number\"> 23</MASTERID></VOUCHER>"
         "<VOUCHER><GUID>b</GUID></VOUCHER></COLLECTION></DATA></BODY></ENVELOPE>",
         "voucher guid=a master_id=23\nvoucher guid=b\n"},
        {"either optional flag makes the voucher optional",
         vouchers_xml("<VOUCHER><GUID>both</GUID><ISOPTIONAL>Yes</ISOPTIONAL>"
                      "<VCHSTATUSISOPTIONAL>Yes</VCHSTATUSISOPTIONAL></VOUCHER>"
                      "<VOUCHER><GUID>old</GUID><ISOPTIONAL>Yes</ISOPTIONAL>"
                      "<VCHSTATUSISOPTIONAL>No</VCHSTATUSISOPTIONAL></VOUCHER>"
                      "<VOUCHER><GUID>status</GUID><ISOPTIONAL>No</ISOPTIONAL>"
                      "<VCHSTATUSISOPTIONAL>Yes</VCHSTATUSISOPTIONAL></VOUCHER>"
                      "<VOUCHER><GUID>neither</GUID><ISOPTIONAL>No</ISOPTIONAL>"
                      "<VCHSTATUSISOPTIONAL>No</VCHSTATUSISOPTIONAL></VOUCHER>"),
         "voucher guid=both optional\nvoucher guid=old optional\nvoucher guid=status optional\n"
         "voucher guid=neither\n"},
        {"undefined entity in a text leaves the field as it was",
         vouchers_xml(
             "<VOUCHER><NARRATION>kept</NARRATION><NARRATION>A &nbsp; B</NARRATION></VOUCHER>"),
         "voucher narration=kept\n"},
        {"text after an end tag belongs to the enclosing element",
         vouchers_xml("<VOUCHER><X></X>stray<NARRATION><B/>n</NARRATION></VOUCHER>"),
         "voucher narration=n\n"},
    };
    for (const auto& [why, answer, expected] : cases) {
        // These cases compare the vouchers only and pass no stream; the fault messages are checked
        // in the last test.
        EXPECT_EQ(Describer{}(parse_vouchers(answer, nullptr)), expected) << why;
    }
}

TEST(ParseVouchers, ReadsLedgerEntriesAndBills) {
    // Amounts of nested lists must not reach the line around them: Rent stays 1000 although -600,
    // -400 and -1 follow inside it. BILLNAME wins over a later NAME, hence B2. In a foreign amount
    // the number after the equals sign is the base amount, so the sample reads as -800, with -10
    // foreign at a rate of 80; the voucher keeps both signs, while entry and bill drop them.
    // Devanagari digits cost the entry its forex detail but not its base amount of 800.
    const Case cases[] = {
        {"signs and magnitudes",
         vouchers_xml(
             "<VOUCHER><ALLLEDGERENTRIES.LIST><LEDGERNAME>Sales</LEDGERNAME><AMOUNT>1500.00</"
             "AMOUNT>"
             "</ALLLEDGERENTRIES.LIST><ALLLEDGERENTRIES.LIST><LEDGERNAME>Acme</LEDGERNAME>"
             "<ISPARTYLEDGER>Yes</ISPARTYLEDGER><AMOUNT>-1500.00</AMOUNT></ALLLEDGERENTRIES.LIST>"
             "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Round Off</LEDGERNAME><AMOUNT>0</AMOUNT>"
             "</ALLLEDGERENTRIES.LIST></VOUCHER>"),
         "voucher\n  ledger Sales 1500 credit\n  ledger Acme 1500 deemed_positive party\n  ledger "
         "Round Off 0\n"},
        {"the whole list wins over the ledger view, wherever it stands",
         vouchers_xml(
             "<VOUCHER><LEDGERENTRIES.LIST><LEDGERNAME>Acme</LEDGERNAME>"
             "<ISPARTYLEDGER>Yes</ISPARTYLEDGER><AMOUNT>-1500.00</AMOUNT></LEDGERENTRIES.LIST>"
             "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Acme</LEDGERNAME><ISPARTYLEDGER>Yes"
             "</ISPARTYLEDGER><AMOUNT>-1500.00</AMOUNT></ALLLEDGERENTRIES.LIST>"
             "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Sales</LEDGERNAME><AMOUNT>1500.00</AMOUNT>"
             "</ALLLEDGERENTRIES.LIST></VOUCHER>"),
         "voucher\n  ledger Acme 1500 deemed_positive party\n  ledger Sales 1500 credit\n"},
        {"without the whole list, the ledger view and then the allocations",
         vouchers_xml(
             "<VOUCHER><INVENTORYENTRIES.LIST><STOCKITEMNAME>Widget</STOCKITEMNAME>"
             "<AMOUNT>1500.00</AMOUNT><ACCOUNTINGALLOCATIONS.LIST><LEDGERNAME>Sales</LEDGERNAME>"
             "<AMOUNT>1500.00</AMOUNT></ACCOUNTINGALLOCATIONS.LIST></INVENTORYENTRIES.LIST>"
             "<LEDGERENTRIES.LIST><LEDGERNAME>Acme</LEDGERNAME>"
             "<AMOUNT>-1500.00</AMOUNT></LEDGERENTRIES.LIST></VOUCHER>"),
         "voucher\n  ledger Acme 1500 deemed_positive\n  ledger Sales 1500 credit\n"
         "  item Widget 1500\n    accounting Sales 1500\n"},
        {"an entry without a readable amount is not recorded",
         vouchers_xml(
             "<VOUCHER><ALLLEDGERENTRIES.LIST><LEDGERNAME>A</LEDGERNAME></ALLLEDGERENTRIES.LIST>"
             "<ALLLEDGERENTRIES.LIST><LEDGERNAME>B</LEDGERNAME><AMOUNT>n/a</AMOUNT></"
             "ALLLEDGERENTRIES.LIST>"
             "<ALLLEDGERENTRIES.LIST><AMOUNT>5</AMOUNT></ALLLEDGERENTRIES.LIST></VOUCHER>"),
         "voucher\n"},
        {"12,345,678.91 is read exactly",
         vouchers_xml("<VOUCHER><ALLLEDGERENTRIES.LIST><LEDGERNAME>Bank</"
                      "LEDGERNAME><AMOUNT>12,345,678.91</AMOUNT>"
                      "</ALLLEDGERENTRIES.LIST></VOUCHER>"),
         "voucher\n  ledger Bank 12345678.91 credit\n"},
        {"a 1000 line split 600/400 in bills and cost centres keeps 1000",
         vouchers_xml(
             "<VOUCHER><ALLLEDGERENTRIES.LIST><LEDGERNAME>Rent</LEDGERNAME><AMOUNT>-1000.00</"
             "AMOUNT>"
             "<BILLALLOCATIONS.LIST><NAME>B1</NAME><BILLTYPE>New "
             "Ref</BILLTYPE><AMOUNT>-600.00</AMOUNT>"
             "</BILLALLOCATIONS.LIST><BILLALLOCATIONS.LIST><BILLNAME>B2</BILLNAME><NAME>other</"
             "NAME>"
             "<AMOUNT>-400.00</AMOUNT></BILLALLOCATIONS.LIST><CATEGORYALLOCATIONS.LIST>"
             "<COSTCENTREALLOCATIONS.LIST><NAME>North</NAME><AMOUNT>-600.00</AMOUNT>"
             "</COSTCENTREALLOCATIONS.LIST><COSTCENTREALLOCATIONS.LIST><NAME>South</NAME>"
             "<AMOUNT>-400.00</AMOUNT></COSTCENTREALLOCATIONS.LIST></CATEGORYALLOCATIONS.LIST>"
             "<BANKALLOCATIONS.LIST><AMOUNT>-1.00</AMOUNT></BANKALLOCATIONS.LIST>"
             "</ALLLEDGERENTRIES.LIST></VOUCHER>"),
         "voucher\n  ledger Rent 1000 deemed_positive\n    bill B1 600 type=New Ref\n    bill B2 "
         "400\n"},
        {"a bill allocation outside every ledger entry sets the voucher amount",
         vouchers_xml("<VOUCHER><BILLALLOCATIONS.LIST><NAME>B</NAME><AMOUNT>42</AMOUNT></"
                      "BILLALLOCATIONS.LIST>"
                      "</VOUCHER>"),
         "voucher amount=42\n"},
        {"foreign amounts keep their detail with magnitudes in entries and bills",
         vouchers_xml(
             "<VOUCHER><AMOUNT>-$ 10 @ &#8377; 80/$ = -&#8377; 800</AMOUNT><ALLLEDGERENTRIES.LIST>"
             "<LEDGERNAME>Acme</LEDGERNAME><AMOUNT>-$ 10 @ &#8377; 80/$ = -&#8377; 800</AMOUNT>"
             "<BILLALLOCATIONS.LIST><NAME>B</NAME><AMOUNT>-$ 10 @ &#8377; 80/$ = -&#8377; "
             "800</AMOUNT>"
             "</BILLALLOCATIONS.LIST></ALLLEDGERENTRIES.LIST></VOUCHER>"),
         "voucher amount=-800 forex($ -10 @ \u20B9 80)\n  ledger Acme 800 deemed_positive forex($ "
         "10 @ \u20B9 80)\n"
         "    bill B 800 forex($ 10 @ \u20B9 80)\n"},
        {"Devanagari digits in a foreign amount keep the entry at its base amount",
         vouchers_xml("<VOUCHER><ALLLEDGERENTRIES.LIST><LEDGERNAME>Acme</LEDGERNAME>"
                      "<AMOUNT>$ \u0967\u0966 @ \u20B9 80/$ = \u20B9 "
                      "800</AMOUNT></ALLLEDGERENTRIES.LIST></VOUCHER>"),
         "voucher\n  ledger Acme 800 credit\n"},
        {"a ledger name inside a bill allocation is not the entry's",
         vouchers_xml(
             "<VOUCHER><ALLLEDGERENTRIES.LIST><LEDGERNAME>Real</LEDGERNAME><BILLALLOCATIONS.LIST>"
             "<LEDGERNAME>Other</LEDGERNAME></BILLALLOCATIONS.LIST><AMOUNT>1</AMOUNT>"
             "</ALLLEDGERENTRIES.LIST></VOUCHER>"),
         "voucher\n  ledger Real 1 credit\n"},
    };
    for (const auto& [why, answer, expected] : cases) {
        EXPECT_EQ(Describer{}(parse_vouchers(answer, nullptr)), expected) << why;
    }
}

// An item needs a name but not an amount, which is recorded as 0 when missing. Batches,
// allocations and rates lacking a required value are dropped while the item around them stays, as
// Nut does. An allocation keeps its signed amount, but the ledger entry built from it holds a
// magnitude and a side: Sales is -400 under the item and 400 deemed positive among the ledgers.
TEST(ParseVouchers, ReadsInventoryEntriesAndTheirLists) {
    // Rates and quantities are read up to their unit: 100.00/Nos gives 100 and 5 Nos gives 5, but
    // Nos alone gives no value. GSTRATE is stricter and refuses 9%. In the first case the RATE of
    // 9 in the rate details and the batch quantities 3 and 2 must leave the item's own 100, 5 and
    // 4 alone. 1e400 overflows a double and is refused like inf and nan, so item X falls back to
    // 0.
    const Case cases[] = {
        {"an item with every field and list",
         vouchers_xml(
             "<VOUCHER><ALLINVENTORYENTRIES.LIST><STOCKITEMNAME>Widget</"
             "STOCKITEMNAME><RATE>100.00</RATE>"
             "<ACTUALQTY>5</ACTUALQTY><BILLEDQTY>4</BILLEDQTY><DISCOUNT>2.5</"
             "DISCOUNT><AMOUNT>400.00</AMOUNT>"
             "<GSTHSNNAME>8471</GSTHSNNAME><GSTHSNDESCRIPTION>Machines</GSTHSNDESCRIPTION>"
             "<GSTOVRDNTAXABILITY>Taxable</GSTOVRDNTAXABILITY><GSTOVRDNTYPEOFSUPPLY>Goods</"
             "GSTOVRDNTYPEOFSUPPLY>"
             "<BATCHALLOCATIONS.LIST><GODOWNNAME>Main</GODOWNNAME><BATCHNAME>B-1</"
             "BATCHNAME><AMOUNT>400</AMOUNT>"
             "<ACTUALQTY>3</ACTUALQTY><BILLEDQTY>2</BILLEDQTY></BATCHALLOCATIONS.LIST>"
             "<ACCOUNTINGALLOCATIONS.LIST><LEDGERNAME>Sales</LEDGERNAME><ISDEEMEDPOSITIVE>Yes</"
             "ISDEEMEDPOSITIVE>"
             "<AMOUNT>-400</AMOUNT></"
             "ACCOUNTINGALLOCATIONS.LIST><RATEDETAILS.LIST><GSTRATEDUTYHEAD>IGST"
             "</GSTRATEDUTYHEAD><GSTRATEVALUATIONTYPE>Based on "
             "Value</GSTRATEVALUATIONTYPE><GSTRATE> 18 "
             "</GSTRATE><RATE>9</RATE></RATEDETAILS.LIST></ALLINVENTORYENTRIES.LIST></VOUCHER>"),
         "voucher\n  ledger Sales 400 deemed_positive\n"
         "  item Widget 400 rate=100 actual=5 billed=4 discount=2.5 hsn=8471 "
         "hsn_description=Machines "
         "taxability=Taxable type_of_supply=Goods\n    batch Main/B-1 400 actual=3 billed=2\n"
         "    accounting Sales -400 deemed_positive\n    rate IGST 18 valuation=Based on Value\n"},
        {"an item without an amount is recorded at 0; rate and quantity read before their unit",
         vouchers_xml("<VOUCHER><ALLINVENTORYENTRIES.LIST><STOCKITEMNAME>Bolt</STOCKITEMNAME>"
                      "<RATE>100.00/Nos</RATE><ACTUALQTY> 5 "
                      "Nos</ACTUALQTY><BILLEDQTY>Nos</BILLEDQTY></ALLINVENTORYENTRIES.LIST>"
                      "</VOUCHER>"),
         "voucher\n  item Bolt 0 rate=100 actual=5\n"},
        {"records missing a required value are dropped",
         vouchers_xml(
             "<VOUCHER><ALLINVENTORYENTRIES.LIST><AMOUNT>5</AMOUNT></ALLINVENTORYENTRIES.LIST>"
             "<ALLINVENTORYENTRIES.LIST><STOCKITEMNAME>Nut</STOCKITEMNAME><BATCHALLOCATIONS.LIST>"
             "<GODOWNNAME>Main</GODOWNNAME><AMOUNT>1</AMOUNT></BATCHALLOCATIONS.LIST>"
             "<ACCOUNTINGALLOCATIONS.LIST><LEDGERNAME>Sales</LEDGERNAME></"
             "ACCOUNTINGALLOCATIONS.LIST>"
             "<RATEDETAILS.LIST><GSTRATEDUTYHEAD>CGST</GSTRATEDUTYHEAD><GSTRATE>9%</GSTRATE>"
             "</RATEDETAILS.LIST></ALLINVENTORYENTRIES.LIST></VOUCHER>"),
         "voucher\n  item Nut 0\n"},
        {"a self-closing inventory list neither empties nor records an entry",
         vouchers_xml("<VOUCHER><ALLINVENTORYENTRIES.LIST/><ALLLEDGERENTRIES.LIST/></VOUCHER>"),
         "voucher\n"},
        {"non-finite quantities are refused",
         vouchers_xml("<VOUCHER><ALLINVENTORYENTRIES.LIST><STOCKITEMNAME>X</"
                      "STOCKITEMNAME><ACTUALQTY>inf</ACTUALQTY>"
                      "<BILLEDQTY>nan</BILLEDQTY><AMOUNT>1e400</AMOUNT></"
                      "ALLINVENTORYENTRIES.LIST></VOUCHER>"),
         "voucher\n  item X 0\n"},
    };
    for (const auto& [why, answer, expected] : cases) {
        EXPECT_EQ(Describer{}(parse_vouchers(answer, nullptr)), expected) << why;
    }
}

// The answer and the postings every reader of postings must find in it, shared with the
// interface's books reader.
nlohmann::json invoice_postings_fixture() {
    // The build has to define ZORVANE_SHARED_FIXTURES_DIR as a path. ifstream does not throw when
    // the file cannot be opened; the text then stays empty and json::parse throws, which fails the
    // calling test.
    std::ifstream file(std::filesystem::path(ZORVANE_SHARED_FIXTURES_DIR) / "invoice_postings.json");
    std::ostringstream text;
    text << file.rdbuf();
    return nlohmann::json::parse(text.str());
}

// "ledger amount" lines, sorted: the postings whatever the order a form writes them in.
std::vector<std::string> sorted_postings(const std::vector<TallyLedgerEntry>& entries) {
    std::vector<std::string> lines;
    for (const TallyLedgerEntry& entry : entries) {
        // Entries hold magnitudes, so the sign is put back here: a credit stays positive and 1500
        // deemed positive becomes -1500.00. Two decimals are fixed because the lines are compared
        // as text.
        lines.push_back(entry.ledger_name + " " +
                        util::format_two_decimals(entry.is_credit ? entry.amount : -entry.amount));
    }
    // Sorting keeps duplicates, so a posting read twice, once from each list that carries it, adds
    // a line and fails the comparison.
    std::ranges::sort(lines);
    return lines;
}

TEST(ParseVouchers, ReadsEachPostingOfAnInvoiceOnceInEveryForm) {
    const nlohmann::json fixture = invoice_postings_fixture();
    const std::vector<TallyVoucher> vouchers =
        parse_vouchers(fixture.at("answer").get<std::string>(), nullptr);
    const nlohmann::json& expected = fixture.at("vouchers");
    // A size mismatch has to end the test here, because the loop indexes expected with positions
    // taken from vouchers.
    ASSERT_EQ(vouchers.size(), expected.size());
    for (std::size_t at = 0; at < vouchers.size(); ++at) {
        const TallyVoucher& voucher = vouchers[at];
        SCOPED_TRACE(voucher.guid);
        EXPECT_EQ(voucher.guid, expected[at].at("guid").get<std::string>());
        std::vector<std::string> wanted;
        for (const nlohmann::json& posting : expected[at].at("postings")) {
            // The fixture must hold its amounts as JSON strings, since get<std::string> throws on
            // a number, and with the two decimals that sorted_postings writes.
            wanted.push_back(posting.at("ledger").get<std::string>() + " " +
                             posting.at("amount").get<std::string>());
        }
        std::ranges::sort(wanted);
        EXPECT_EQ(sorted_postings(voucher.ledger_entries), wanted);
        // The goods stay as read, with their allocations, in every form.
        ASSERT_EQ(voucher.inventory_entries.size(), 2U);
        // An allocation must remain under its item even when it has also served as a ledger
        // posting.
        EXPECT_EQ(voucher.inventory_entries[0].accounting_allocations.size(), 1U);
        // TallyPrime writes a raw control character in the narration: the voucher still reads.
        EXPECT_EQ(voucher.narration, "Dispatch\x05 by road");
    }
}

// The mark is character U+0004 at the start of a value, with leading blanks skipped; in the
// middle, as in the reference, it is ordinary text. XML 1.0 does not allow a reference to this
// character, so the reader must accept more than a strict parser would. The expected literal is
// split before the 1 because a hex escape would otherwise swallow that digit.
TEST(ParseVouchers, TheNotSetMarkIsNoValue) {
    const std::vector<TallyVoucher> vouchers = parse_vouchers(
        vouchers_xml("<VOUCHER><PLACEOFSUPPLY>&#4; Not Applicable</PLACEOFSUPPLY>"
                     "<PARTYGSTIN> &#4;</PARTYGSTIN><REFERENCE>R&#4;1</REFERENCE></VOUCHER>"),
        nullptr);
    ASSERT_EQ(vouchers.size(), 1U);
    EXPECT_EQ(vouchers[0].place_of_supply, std::nullopt);
    EXPECT_EQ(vouchers[0].party_gstin, std::nullopt);
    // Only a value that starts with the mark is unset.
    EXPECT_EQ(vouchers[0].reference, "R\x04" "1");
}

// A fault loses the voucher still open, while the finished ones are returned. A cut inside a tag
// and a mismatched end tag each write one line to the stream; input that ends inside a text, or is
// empty, writes nothing.
TEST(ParseVouchers, ReturnsTheVouchersFinishedBeforeAFault) {
    // This prefix is 76 characters long, 10 for the ENVELOPE tag and 33 for each voucher. The
    // positions in the expected messages build on that length, so any edit here shifts them.
    const std::string two =
        "<ENVELOPE><VOUCHER><GUID>1</GUID></VOUCHER><VOUCHER><GUID>2</GUID></VOUCHER>";
    struct FaultCase {
        const char* why;
        std::string answer;
        std::string expected;
        std::string fault_line;
    };
    // Positions count from zero and name the opening bracket of the offending tag. The third
    // VOUCHER tag adds 9 to 76, which puts the mismatched end tag at 85; the GUID element adds
    // another 14, which puts the cut tag at 99.
    const FaultCase cases[] = {
        {"cut inside a tag of the third voucher", two + "<VOUCHER><GUID>3</GUID><NARRA",
         "voucher guid=1\nvoucher guid=2\n",
         "Error parsing XML at position 99: input ends inside a tag\n"},
        {"cut inside a text of the third voucher", two + "<VOUCHER><GUID>3</GUID><NARRATION>hal",
         "voucher guid=1\nvoucher guid=2\n", ""},
        {"mismatched end tag", two + "<VOUCHER></GUID>", "voucher guid=1\nvoucher guid=2\n",
         "Error parsing XML at position 85: end tag </GUID> does not match the open element "
         "<VOUCHER>\n"},
        {"empty answer", "", "", ""},
    };
    for (const auto& [why, answer, expected, fault_line] : cases) {
        // tmpfile opens one stream for both writing and reading, so the message can be read back
        // without a named file.
        std::FILE* sink = std::tmpfile();
        ASSERT_NE(sink, nullptr);
        EXPECT_EQ(Describer{}(parse_vouchers(answer, sink)), expected) << why;
        // C requires a repositioning call between writing and reading the same stream; rewind also
        // returns to the start of the message.
        std::rewind(sink);
        std::string written;
        // fgetc returns an int so that EOF stays distinct from a byte of value 0xFF; the cast to
        // char must come after the test.
        for (int byte = std::fgetc(sink); byte != EOF; byte = std::fgetc(sink)) {
            written += static_cast<char>(byte);
        }
        // Closing also deletes the file. The EXPECT above does not return on failure, so a failing
        // case gets here too.
        std::fclose(sink);
        EXPECT_EQ(written, fault_line) << why;
    }
}

}  // namespace
}  // namespace zorvane::tally_client
