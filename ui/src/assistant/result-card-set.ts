// Every feature's result cards, registered once; the chat page imports this module.
import './statement-card';
import './audit-filing-card';
import './expense-filing-card';
