// Every feature's chat tools, registered once; the chat page imports this module. The
// registry keeps the model's order whatever order the features are listed in here.
import { auditTools } from './audit-checklist';
import { registerChatTools } from './chat-tools';
import { documentTools } from './document-tools';
import { expenseFilingTools } from './expense-filing';
import { statementTools } from './statement-tools';
import { tdlTools } from './tdl-tools';

registerChatTools(...statementTools, ...documentTools, ...tdlTools);
registerChatTools(...expenseFilingTools);
registerChatTools(...auditTools);
