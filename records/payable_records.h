// The records of the payables commands. Read only: a supplier's invoice to record as a
// purchase voucher (`RecordPayableInput` with its expense and GST lines, job amounts and
// custom fields) and a recorded purchase to take back (`UndoPayableInput`); texts are kept
// as given, and what must not be blank, dates and amounts are the commands' checks.
// Written only: the recorded purchase, a bill's state, open bills and vouchers on account,
// every key always written (null for none). Plain values with their tables; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record_table.h"
#include "records/value_kinds.h"
#include "records/voucher_snapshot_records.h"

namespace zorvane::records {

// One part of an expense line's amount booked to one of the bill's jobs.
struct PayableJobAmountInput {
    std::string job_number;
    double amount = 0.0;

    friend bool operator==(const PayableJobAmountInput&, const PayableJobAmountInput&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "PayableJobAmountInput", records::key("jobNumber", &PayableJobAmountInput::job_number),
            records::key("amount", &PayableJobAmountInput::amount));
        return table;
    }
};

struct PayableExpenseLineInput {
    std::string ledger;
    double amount = 0.0;
    // The group a ledger TallyPrime lacks is created under.
    std::optional<std::string> parent;
    std::optional<std::vector<PayableJobAmountInput>> jobs;

    friend bool operator==(const PayableExpenseLineInput&, const PayableExpenseLineInput&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "PayableExpenseLineInput", records::key("ledger", &PayableExpenseLineInput::ledger),
            records::key("amount", &PayableExpenseLineInput::amount),
            records::key("parent", &PayableExpenseLineInput::parent).defaults_to(std::nullopt),
            records::key("jobs", &PayableExpenseLineInput::jobs).defaults_to(std::nullopt));
        return table;
    }
};

// "cgst", "sgst", "utgst" or "igst" in `head`, recognised by the command.
struct PayableGstLineInput {
    std::string head;
    std::string ledger;
    double amount = 0.0;

    friend bool operator==(const PayableGstLineInput&, const PayableGstLineInput&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "PayableGstLineInput", records::key("head", &PayableGstLineInput::head),
            records::key("ledger", &PayableGstLineInput::ledger),
            records::key("amount", &PayableGstLineInput::amount));
        return table;
    }
};

// A TallyPrime user-defined field. With an `id` it is written as "_UDF_<id>" with an empty
// description instead of `tag` and `desc`.
struct UdfField {
    std::string tag;
    std::string desc;
    std::uint32_t index = 0;
    std::optional<std::uint64_t> id;

    friend bool operator==(const UdfField&, const UdfField&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "UdfField", records::key("tag", &UdfField::tag), records::key("desc", &UdfField::desc),
            records::key("index", &UdfField::index),
            records::key("id", &UdfField::id).defaults_to(std::nullopt));
        return table;
    }
};

// The user-defined fields the purchase voucher carries its job data in. Every key has a
// default; a given key replaces its default whole.
struct PurchaseCustomFields {
    static UdfField default_bill_job_udf() { return {"BILLCHAJOBNO", "BillCHAJobNo", 274, 788529427}; }
    static UdfField default_voucher_job_udf() { return {"STOJOBNO", "STOJobNo", 1003, 788530156}; }
    static UdfField default_line_group_udf() { return {"AGGRELN", "AggreLn", 1014, 805307383}; }
    static UdfField default_quantity_udf() {
        return {"CHAQUOTATIONUNITS", "CHAQuotationUnits", 197, 671088838};
    }
    static UdfField default_ledger_name_udf() { return {"STOALLFLD1", "STOAllFld1", 1015, 788530168}; }

    std::string job_cost_category = "Job No";
    std::optional<UdfField> bill_job_udf = default_bill_job_udf();
    std::optional<UdfField> voucher_job_udf = default_voucher_job_udf();
    bool line_udfs = false;
    UdfField line_group_udf = default_line_group_udf();
    UdfField quantity_udf = default_quantity_udf();
    UdfField ledger_name_udf = default_ledger_name_udf();
    std::optional<UdfField> multi_job_flag_udf;
    std::optional<UdfField> job_list_udf;

    friend bool operator==(const PurchaseCustomFields&, const PurchaseCustomFields&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "PurchaseCustomFields",
            records::key("jobCostCategory", &PurchaseCustomFields::job_cost_category)
                .defaults_to("Job No"),
            records::key("billJobUdf", &PurchaseCustomFields::bill_job_udf)
                .defaults_to(default_bill_job_udf()),
            records::key("voucherJobUdf", &PurchaseCustomFields::voucher_job_udf)
                .defaults_to(default_voucher_job_udf()),
            records::key("lineUdfs", &PurchaseCustomFields::line_udfs).defaults_to(false),
            records::key("lineGroupUdf", &PurchaseCustomFields::line_group_udf)
                .defaults_to(default_line_group_udf()),
            records::key("quantityUdf", &PurchaseCustomFields::quantity_udf)
                .defaults_to(default_quantity_udf()),
            records::key("ledgerNameUdf", &PurchaseCustomFields::ledger_name_udf)
                .defaults_to(default_ledger_name_udf()),
            records::key("multiJobFlagUdf", &PurchaseCustomFields::multi_job_flag_udf)
                .defaults_to(std::nullopt),
            records::key("jobListUdf", &PurchaseCustomFields::job_list_udf).defaults_to(std::nullopt));
        return table;
    }
};

// Whether a purchase is entered as an accounting voucher or as an accounting invoice.
enum class PurchaseEntryMode { voucher, invoice };

template <>
struct EnumSpellings<PurchaseEntryMode> {
    static constexpr std::array values{Spelling{PurchaseEntryMode::voucher, "voucher"},
                                       Spelling{PurchaseEntryMode::invoice, "invoice"}};
};

// A supplier's invoice to record as a purchase voucher: the `input` of tally_record_payable.
// In the array form the first fifteen elements must be present (null for none); the
// eleven keys from `settleBill` on may be left off the end.
struct RecordPayableInput {
    std::string company;
    std::string date;
    std::string invoice_number;
    std::optional<std::string> narration;
    std::string supplier_ledger;
    bool create_supplier = false;
    std::optional<std::string> supplier_gstin;
    std::optional<std::string> supplier_state;
    std::string expense_ledger;
    double taxable_amount = 0.0;
    std::optional<std::vector<PayableExpenseLineInput>> expense_lines;
    std::vector<PayableGstLineInput> gst_lines;
    std::optional<std::string> tds_ledger;
    std::optional<double> tds_amount;
    std::optional<std::string> settle_with;
    std::optional<std::string> settle_bill;
    std::optional<std::string> voucher_type;
    std::optional<std::string> job_number;
    std::optional<std::string> voucher_number;
    PurchaseEntryMode entry_mode = PurchaseEntryMode::voucher;
    std::optional<std::string> round_off_ledger;
    std::optional<double> round_off_amount;
    std::optional<std::string> reference_date;
    std::optional<PurchaseCustomFields> custom_fields;
    std::optional<std::string> field_profile;
    std::optional<std::vector<std::string>> job_numbers;

    friend bool operator==(const RecordPayableInput&, const RecordPayableInput&) = default;

    static const auto& record_table() {
        using R = RecordPayableInput;
        static const auto table = records::table(
            "RecordPayableInput", records::key("company", &R::company),
            records::key("date", &R::date), records::key("invoiceNumber", &R::invoice_number),
            records::key("narration", &R::narration),
            records::key("supplierLedger", &R::supplier_ledger),
            records::key("createSupplier", &R::create_supplier),
            records::key("supplierGstin", &R::supplier_gstin),
            records::key("supplierState", &R::supplier_state),
            records::key("expenseLedger", &R::expense_ledger),
            records::key("taxableAmount", &R::taxable_amount),
            records::key("expenseLines", &R::expense_lines).defaults_to(std::nullopt),
            records::key("gstLines", &R::gst_lines), records::key("tdsLedger", &R::tds_ledger),
            records::key("tdsAmount", &R::tds_amount), records::key("settleWith", &R::settle_with),
            records::key("settleBill", &R::settle_bill).defaults_to(std::nullopt),
            records::key("voucherType", &R::voucher_type).defaults_to(std::nullopt),
            records::key("jobNumber", &R::job_number).defaults_to(std::nullopt),
            records::key("voucherNumber", &R::voucher_number).defaults_to(std::nullopt),
            records::key("entryMode", &R::entry_mode).defaults_to(PurchaseEntryMode::voucher),
            records::key("roundOffLedger", &R::round_off_ledger).defaults_to(std::nullopt),
            records::key("roundOffAmount", &R::round_off_amount).defaults_to(std::nullopt),
            records::key("referenceDate", &R::reference_date).defaults_to(std::nullopt),
            records::key("customFields", &R::custom_fields).defaults_to(std::nullopt),
            records::key("fieldProfile", &R::field_profile).defaults_to(std::nullopt),
            records::key("jobNumbers", &R::job_numbers).defaults_to(std::nullopt));
        return table;
    }
};

// A recorded purchase to take back: the `input` of tally_undo_payable. The array form needs
// the first eight elements; `settledBill` may be left off.
struct UndoPayableInput {
    std::string company;
    std::string master_id;
    std::string date;
    std::string supplier_ledger;
    std::string bill_ref;
    double party_amount = 0.0;
    // None or blank: "Purchase".
    std::optional<std::string> voucher_type;
    bool disable_billwise = false;
    std::optional<std::string> settled_bill;

    friend bool operator==(const UndoPayableInput&, const UndoPayableInput&) = default;

    static const auto& record_table() {
        using R = UndoPayableInput;
        static const auto table = records::table(
            "UndoPayableInput", records::key("company", &R::company),
            records::key("masterId", &R::master_id), records::key("date", &R::date),
            records::key("supplierLedger", &R::supplier_ledger), records::key("billRef", &R::bill_ref),
            records::key("partyAmount", &R::party_amount),
            records::key("voucherType", &R::voucher_type).defaults_to(std::nullopt),
            records::key("disableBillwise", &R::disable_billwise),
            records::key("settledBill", &R::settled_bill).defaults_to(std::nullopt));
        return table;
    }
};

// An earlier payment of the supplier that was altered to settle the new bill, with the
// payment as it was before (handed back unchanged, it restores the payment).
struct PaymentSettlement {
    std::string payment_master_id;
    std::optional<std::string> payment_guid;
    std::string payment_date;
    std::string voucher_type;
    std::optional<std::string> voucher_number;
    double applied = 0.0;
    std::optional<std::string> moved_from_ledger;
    VoucherSnapshot previous;
    std::string alter_id_after;

    friend bool operator==(const PaymentSettlement&, const PaymentSettlement&) = default;

    static const auto& record_table() {
        using R = PaymentSettlement;
        static const auto table = records::table(
            "PaymentSettlement", records::key("paymentMasterId", &R::payment_master_id),
            records::key("paymentGuid", &R::payment_guid), records::key("paymentDate", &R::payment_date),
            records::key("voucherType", &R::voucher_type), records::key("voucherNumber", &R::voucher_number),
            records::key("applied", &R::applied), records::key("movedFromLedger", &R::moved_from_ledger),
            records::key("previous", &R::previous), records::key("alterIdAfter", &R::alter_id_after));
        return table;
    }
};

// The purchase voucher tally_record_payable recorded.
struct RecordPayableResult {
    std::string master_id;
    std::string voucher_type;
    std::optional<std::string> voucher_number;
    std::string date;
    std::string supplier_ledger;
    std::string bill_ref;
    double party_amount = 0.0;
    std::vector<std::string> created_ledgers;
    bool billwise_enabled = false;
    bool verified = false;
    std::optional<std::string> guid;
    std::optional<PaymentSettlement> settlement;
    std::optional<std::string> settle_error;
    std::optional<std::string> settled_bill;
    // Null where the recording decides it cannot say.
    std::optional<double> bill_outstanding;
    std::string message;

    friend bool operator==(const RecordPayableResult&, const RecordPayableResult&) = default;

    static const auto& record_table() {
        using R = RecordPayableResult;
        static const auto table = records::table(
            "RecordPayableResult", records::key("masterId", &R::master_id),
            records::key("voucherType", &R::voucher_type), records::key("voucherNumber", &R::voucher_number),
            records::key("date", &R::date), records::key("supplierLedger", &R::supplier_ledger),
            records::key("billRef", &R::bill_ref), records::key("partyAmount", &R::party_amount),
            records::key("createdLedgers", &R::created_ledgers),
            records::key("billwiseEnabled", &R::billwise_enabled), records::key("verified", &R::verified),
            records::key("guid", &R::guid), records::key("settlement", &R::settlement),
            records::key("settleError", &R::settle_error), records::key("settledBill", &R::settled_bill),
            records::key("billOutstanding", &R::bill_outstanding), records::key("message", &R::message));
        return table;
    }
};

// One voucher that allocates an amount to a bill.
struct BillPayment {
    std::string date;
    std::string voucher_type;
    std::optional<std::string> master_id;
    double amount = 0.0;

    friend bool operator==(const BillPayment&, const BillPayment&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "BillPayment", records::key("date", &BillPayment::date),
            records::key("voucherType", &BillPayment::voucher_type),
            records::key("masterId", &BillPayment::master_id), records::key("amount", &BillPayment::amount));
        return table;
    }
};

// One bill of a supplier and the voucher that made it.
struct BillStatus {
    bool voucher_exists = false;
    bool bill_found = false;
    // 0 when the bill was not found.
    double outstanding = 0.0;
    std::vector<BillPayment> payments;

    friend bool operator==(const BillStatus&, const BillStatus&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "BillStatus", records::key("voucherExists", &BillStatus::voucher_exists),
            records::key("billFound", &BillStatus::bill_found),
            records::key("outstanding", &BillStatus::outstanding),
            records::key("payments", &BillStatus::payments));
        return table;
    }
};

struct OpenBill {
    std::string name;
    std::string date;
    double outstanding = 0.0;

    friend bool operator==(const OpenBill&, const OpenBill&) = default;

    static const auto& record_table() {
        static const auto table = records::table("OpenBill", records::key("name", &OpenBill::name),
                                                 records::key("date", &OpenBill::date),
                                                 records::key("outstanding", &OpenBill::outstanding));
        return table;
    }
};

struct SupplierOpenBills {
    std::string supplier;
    std::vector<OpenBill> bills;

    friend bool operator==(const SupplierOpenBills&, const SupplierOpenBills&) = default;

    static const auto& record_table() {
        static const auto table =
            records::table("SupplierOpenBills", records::key("supplier", &SupplierOpenBills::supplier),
                           records::key("bills", &SupplierOpenBills::bills));
        return table;
    }
};

// A voucher of a supplier with an amount allocated to no bill.
struct OnAccountVoucher {
    std::string master_id;
    std::optional<std::string> guid;
    std::string date;
    std::string voucher_type;
    std::optional<std::string> voucher_number;
    std::optional<std::string> narration;
    double on_account = 0.0;

    friend bool operator==(const OnAccountVoucher&, const OnAccountVoucher&) = default;

    static const auto& record_table() {
        using R = OnAccountVoucher;
        static const auto table = records::table(
            "OnAccountVoucher", records::key("masterId", &R::master_id), records::key("guid", &R::guid),
            records::key("date", &R::date), records::key("voucherType", &R::voucher_type),
            records::key("voucherNumber", &R::voucher_number), records::key("narration", &R::narration),
            records::key("onAccount", &R::on_account));
        return table;
    }
};

}  // namespace zorvane::records
