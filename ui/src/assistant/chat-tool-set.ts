// Every feature's chat tools, registered once; the chat page imports this module. The
// registry keeps the model's order whatever order the features are listed in here.
import { auditTools } from './audit-checklist';
import { registerChatTools } from './chat-tools';
import { companyFolderTools } from './company-folder-tools';
import { documentTools } from './document-tools';
import { ledgerTools } from './ledger-tools';
import { ledgerSettingsTools } from './ledger-settings-tools';
import { reportTools } from './report-tools';
import { postingTools } from './statement-posting';
import { exportTallyDataTool } from './export-tool';
import { importTools } from './import-tools';
import { expenseFilingTools } from './expense-filing';
import { statementTools } from './statement-tools';
import { tdlTools } from './tdl-tools';
import { taskTools } from './chat-task-tools';
import { voucherListTools } from './voucher-list';

registerChatTools(...statementTools, ...documentTools, ...tdlTools);
registerChatTools(...ledgerTools);
registerChatTools(...reportTools);
registerChatTools(...postingTools);
registerChatTools(...voucherListTools);
registerChatTools(exportTallyDataTool, ...companyFolderTools, ...importTools);
registerChatTools(...expenseFilingTools);
registerChatTools(...auditTools);
registerChatTools(...ledgerSettingsTools);
registerChatTools(...taskTools);
