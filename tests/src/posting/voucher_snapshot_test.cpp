// Reading a voucher into a snapshot: the MasterID, the element readers on TallyPrime-shaped
// texts, and the read by MasterID against the double.
#include "src/posting/voucher_snapshot.h"

#include <gtest/gtest.h>

#include "src/tally/xml_tag_readers.h"
#include "tests/src/posting/posting_double.h"

namespace zorvane::posting {
namespace {

// Blanks around the number, one leading plus and leading zeros are accepted and vanish from the
// value. The largest id is 18446744073709551615, the top of an unsigned 64-bit number; one more is
// refused and does not wrap to 0. A refusal quotes the input untouched, blanks included.
TEST(VoucherSnapshotReading, MasterIdsAreUnsignedDecimals) {
    const std::pair<std::string, std::string> cases[] = {
        {" 42 ", "42"},
        {"+0042", "42"},
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", "Invalid MasterID: 18446744073709551616"},
        {"-1", "Invalid MasterID: -1"},
        {"", "Invalid MasterID: "},
        {" + ", "Invalid MasterID:  + "},
        {"4a2", "Invalid MasterID: 4a2"},
        {"++4", "Invalid MasterID: ++4"},
    };
    for (const auto& [given, expected] : cases) {
        const auto read = parse_master_id(given);
        // Folds value and error into one text, so accepted and refused inputs share a table.
        EXPECT_EQ(read ? std::to_string(*read) : read.error(), expected) << given;
    }
}

// The first entry comes before the header fields and has a NARRATION and a MASTERID of its own, so
// taking the first match in the element would give "entry note" and 999. The last entry has no
// ledger name and is dropped, while the allocation with nothing but a type is kept with an empty
// name and 0.0.
TEST(VoucherSnapshotReading, TheHeaderIsReadOutsideTheEntries) {
    const std::string element =
        "<VOUCHER REMOTEID=\"g\" VCHTYPE=\"Payment\" ACTION=\"Create\">"
        "<ALLLEDGERENTRIES.LIST><NARRATION>entry note</NARRATION><LEDGERNAME>Initech &amp; Sons"
        "</LEDGERNAME><BILLALLOCATIONS.LIST><NAME>INV-7</NAME><BILLTYPE>Agst Ref</BILLTYPE>"
        "<AMOUNT>-600.00</AMOUNT></BILLALLOCATIONS.LIST><BILLALLOCATIONS.LIST><BILLTYPE>x</BILLTYPE>"
        "</BILLALLOCATIONS.LIST><ISPARTYLEDGER>YES</ISPARTYLEDGER><AMOUNT>-1000.00</AMOUNT>"
        "<MASTERID>999</MASTERID></ALLLEDGERENTRIES.LIST>"
        "<DATE TYPE=\"Date\">20240601</DATE><GUID>g</GUID><NARRATION>A&#13;&#10;B &quot;x&quot; &#4;</NARRATION>"
        "<VOUCHERTYPENAME>Payment</VOUCHERTYPENAME><VOUCHERNUMBER>P-9</VOUCHERNUMBER>"
        "<PARTYLEDGERNAME> Initech &amp; Sons </PARTYLEDGERNAME><MASTERID> 50</MASTERID>"
        "<ALLLEDGERENTRIES.LIST><LEDGERNAME>HDFC Bank</LEDGERNAME><ISPARTYLEDGER>No</ISPARTYLEDGER>"
        "<AMOUNT>1000.00</AMOUNT></ALLLEDGERENTRIES.LIST>"
        "<ALLLEDGERENTRIES.LIST><AMOUNT>5</AMOUNT></ALLLEDGERENTRIES.LIST></VOUCHER>";
    const auto read = read_voucher_element(element);
    ASSERT_TRUE(read.has_value());
    // An allocation without an AMOUNT tag counts as zero, not as unreadable.
    EXPECT_FALSE(read->has_unreadable_amounts);
    EXPECT_EQ(read->snapshot,
              (VoucherSnapshot{"50", "", "g", "20240601", "Payment", "P-9", "A\r\nB \"x\" \x04",
                               "Initech & Sons",
                               {{"Initech & Sons", -1000.0, true,
                                  {{"INV-7", "Agst Ref", -600.0}, {"", "x", 0.0}}},
                                {"HDFC Bank", 1000.0, false, {}}}}));
    // The only MASTERID is inside an entry, so the voucher has no id of its own and is not read at
    // all.
    EXPECT_EQ(parse_voucher_element("<VOUCHER><ALLLEDGERENTRIES.LIST><MASTERID>1</MASTERID>"
                                    "</ALLLEDGERENTRIES.LIST></VOUCHER>"),
              std::nullopt);
}

// The party flag is set by "yes" in any case, but not by "Y" or "true". An amount with a thousands
// comma or a currency text is read as 0.0 and marked, whereas 1e2 is a valid number and gives
// 100.0. A blank ledger name yields no entry.
TEST(VoucherSnapshotReading, EntryFieldsFollowTheirOwnTags) {
    struct Case {
        std::string entry;
        std::optional<SnapshotEntry> expected;
        // The entry itself cannot tell an unreadable amount from a real zero; this mark on the
        // voucher read does, and it is what lets a restore refuse.
        bool unreadable;
    };
    const Case cases[] = {
        {"<ALLLEDGERENTRIES.LIST><LEDGERNAME>L</LEDGERNAME><ISPARTYLEDGER>yes</ISPARTYLEDGER>"
         "<AMOUNT>-250.50</AMOUNT></ALLLEDGERENTRIES.LIST>",
         SnapshotEntry{"L", -250.5, true, {}}, false},
        {"<ALLLEDGERENTRIES.LIST><LEDGERNAME>L</LEDGERNAME><ISPARTYLEDGER>Y</ISPARTYLEDGER>"
         "<AMOUNT>1,000.00</AMOUNT></ALLLEDGERENTRIES.LIST>",
         SnapshotEntry{"L", 0.0, false, {}}, true},
        {"<ALLLEDGERENTRIES.LIST><LEDGERNAME>L</LEDGERNAME><ISPARTYLEDGER>true</ISPARTYLEDGER>"
         "<AMOUNT>-$ 100.00 @ &#8377; 82.50/$ = -&#8377; 8250.00</AMOUNT></ALLLEDGERENTRIES.LIST>",
         SnapshotEntry{"L", 0.0, false, {}}, true},
        {"<ALLLEDGERENTRIES.LIST><LEDGERNAME>L</LEDGERNAME><BILLALLOCATIONS.LIST><NAME>B</NAME>"
         "<AMOUNT>1e2</AMOUNT></BILLALLOCATIONS.LIST></ALLLEDGERENTRIES.LIST>",
         SnapshotEntry{"L", 0.0, false, {{"B", "", 100.0}}}, false},
        {"<ALLLEDGERENTRIES.LIST><LEDGERNAME>  </LEDGERNAME><AMOUNT>1</AMOUNT></ALLLEDGERENTRIES.LIST>",
         std::nullopt, false},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(extract_ledger_entry(item.entry), item.expected) << item.entry;
        // The MASTERID is added because an element without one is not read as a voucher.
        const auto voucher = read_voucher_element("<VOUCHER><MASTERID>1</MASTERID>" + item.entry + "</VOUCHER>");
        ASSERT_TRUE(voucher.has_value());
        EXPECT_EQ(voucher->has_unreadable_amounts, item.unreadable) << item.entry;
    }
    // The second record has an empty name and neither type nor amount, so it is left out.
    EXPECT_EQ(collect_bill_records({"<BILLALLOCATIONS.LIST><NAME>A</NAME><BILLTYPE>New Ref</BILLTYPE>"
                                    "<AMOUNT>-3.5</AMOUNT></BILLALLOCATIONS.LIST>",
                                    "<BILLALLOCATIONS.LIST><NAME></NAME></BILLALLOCATIONS.LIST>"}),
              (std::vector<SnapshotBill>{{"A", "New Ref", -3.5}}));
}

// A date must exist in the calendar: 20240229 is kept because 2024 is a leap year, while 20230229
// and 20240230 are dropped, as is the item with no date. A missing name is no reason to drop an
// item; it is kept as empty text.
TEST(VoucherSnapshotReading, DatedItemsNeedARealDate) {
    const std::vector<std::string_view> items{
        "<PREFIXLIST.LIST><DATE>20240401</DATE><NAME>A/</NAME></PREFIXLIST.LIST>",
        "<PREFIXLIST.LIST><DATE>20240230</DATE><NAME>B/</NAME></PREFIXLIST.LIST>",
        "<PREFIXLIST.LIST><DATE>20240229</DATE></PREFIXLIST.LIST>",
        "<PREFIXLIST.LIST><DATE>20230229</DATE><NAME>C/</NAME></PREFIXLIST.LIST>",
        "<PREFIXLIST.LIST><NAME>D/</NAME></PREFIXLIST.LIST>"};
    EXPECT_EQ(collect_xml_date_items(items, "NAME"),
              (std::vector<SeriesAffix>{{"20240401", "A/"}, {"20240229", ""}}));
}

// The id is normalised before it goes into the request, so "+0050" asks for MasterID 50.
TEST(VoucherSnapshotReading, ReadByMasterIdFromTheDouble) {
    PostingDouble double_;
    const auto read = fetch_voucher_snapshot(double_.tally.connection("ACME Traders"), "ACME Traders",
                                             "+0050", double_.tally.harness.runtime);
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ((*read)->master_id, "50");
    EXPECT_EQ((*read)->alter_id, "7");
    EXPECT_EQ((*read)->voucher_number, "P-9");
    EXPECT_EQ((*read)->entries.at(0).bills,
              (std::vector<SnapshotBill>{{"On Account", "On Account", -1000.0}}));
    // Has to be taken before the next fetch, since back() is the latest request.
    const std::string request = double_.tally.fake->requests().back().text.value_or("");
    EXPECT_NE(request.find("$MasterID = 50</SYSTEM>"), std::string::npos) << request;
    EXPECT_NE(request.find("<ID>PayableSnapshot</ID>"), std::string::npos);

    const auto none = fetch_voucher_snapshot(double_.tally.connection("ACME Traders"), "ACME Traders",
                                             "4711", double_.tally.harness.runtime);
    // A voucher that does not exist is a successful read with nothing in it, not an error.
    ASSERT_TRUE(none.has_value()) << none.error();
    EXPECT_FALSE(none->has_value());
    // A malformed id is refused before a request goes out, so the count stays the same.
    const std::size_t sent = double_.tally.fake->requests().size();
    EXPECT_EQ(fetch_voucher_snapshot(double_.tally.connection(), "", "x1", double_.tally.harness.runtime)
                  .error(),
              "Invalid MasterID: x1");
    EXPECT_EQ(double_.tally.fake->requests().size(), sent);
}

}  // namespace
}  // namespace zorvane::posting
