// A voucher snapshot: one TallyPrime voucher as read before it was altered (identifiers,
// header texts, ledger entries with their bill allocations). Written as a payment's state
// before a payable re-pointed it, and read back to restore a voucher; reader and writer share
// the keys and their order, so a written snapshot reads back to an equal record.
// Plain values with their tables; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/record_table.h"

namespace zorvane::records {

// One bill allocation of an entry; the amount with its sign.
struct SnapshotBill {
    std::string name;
    std::string bill_type;
    double amount = 0.0;

    friend bool operator==(const SnapshotBill&, const SnapshotBill&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "SnapshotBill", records::key("name", &SnapshotBill::name),
            records::key("billType", &SnapshotBill::bill_type),
            records::key("amount", &SnapshotBill::amount));
        return table;
    }
};

struct SnapshotEntry {
    std::string ledger;
    double amount = 0.0;
    bool is_party = false;
    std::vector<SnapshotBill> bills;

    friend bool operator==(const SnapshotEntry&, const SnapshotEntry&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "SnapshotEntry", records::key("ledger", &SnapshotEntry::ledger),
            records::key("amount", &SnapshotEntry::amount),
            records::key("isParty", &SnapshotEntry::is_party),
            records::key("bills", &SnapshotEntry::bills));
        return table;
    }
};

struct VoucherSnapshot {
    std::string master_id;
    std::string alter_id;
    std::optional<std::string> guid;
    std::string date;
    std::string voucher_type;
    std::optional<std::string> voucher_number;
    std::optional<std::string> narration;
    std::optional<std::string> party_ledger;
    std::vector<SnapshotEntry> entries;

    friend bool operator==(const VoucherSnapshot&, const VoucherSnapshot&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "VoucherSnapshot", records::key("masterId", &VoucherSnapshot::master_id),
            records::key("alterId", &VoucherSnapshot::alter_id),
            records::key("guid", &VoucherSnapshot::guid),
            records::key("date", &VoucherSnapshot::date),
            records::key("voucherType", &VoucherSnapshot::voucher_type),
            records::key("voucherNumber", &VoucherSnapshot::voucher_number),
            records::key("narration", &VoucherSnapshot::narration),
            records::key("partyLedger", &VoucherSnapshot::party_ledger),
            records::key("entries", &VoucherSnapshot::entries));
        return table;
    }
};

}  // namespace zorvane::records
