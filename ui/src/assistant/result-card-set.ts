// Every feature's result cards, registered once; the chat page imports this module.
import './statement-card';
import './posting-card';
import './voucher-table-panel';
import './export-card';
import './company-folder-card';
import './import-card';
import './audit-filing-card';
import './expense-filing-card';
