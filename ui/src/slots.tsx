// What the features put into the slots of the layers below them, registered once before the
// first render (the start imports this module): the frame's chat list, "Tasks" badge, e-mail
// intake and auto-sync pollers, intake status line and rule-activity button; the e-mail
// intake's note on a file received again; the document sheet's "Attach to expense" dialog;
// and the rule agent's purchase recorder. Each feature that loads late is imported on
// demand here, so the start carries no more than it did.
import { lazy, type ReactNode, Suspense } from 'react';
import { chatStore } from './assistant/chat-store';
import { type AttachToExpenseProps, registerAttachToExpenseDialog } from './documents/attach-slot';
import { fillFrameSlots } from './frame/frame-slots';
import { errorText } from './frame/text';
import { installReceivedAgainNote } from './intake/intake-poll';
import { IntakeStatusLine, startIntakePoller } from './intake/intake-slots';
import { receivedAgain } from './payables/document-runner';
import { installRulePurchaseRecorder } from './rules/purchase-recorder';
import { RuleActivityButton } from './rules/rule-activity-button';
import { taskCounts } from './tasks/task-store';

// Open tasks of a company (with the unassigned ones), or null when they cannot be counted:
// then no badge shows, and the reason goes to the console as a warning.
async function openTaskCount(company: string): Promise<number | null> {
  try {
    return (await taskCounts(company)).open;
  } catch (failure) {
    console.warn('[tasks] could not count the open tasks', errorText(failure));
    return null;
  }
}

// The books auto-sync poller, loaded on its own so the frame never loads the books reader first.
function startAutoSyncPoller(): () => void {
  let stop: (() => void) | null = null;
  let stopped = false;
  import('./books/auto-sync')
    .then((module) => {
      if (!stopped) stop = module.startAutoSyncPoller();
    })
    .catch((failure: unknown) => console.warn('[auto-sync] could not start the poller', errorText(failure)));
  return () => {
    stopped = true;
    stop?.();
  };
}

fillFrameSlots({
  chats: { listChats: () => chatStore().listChats(), deleteChat: (id) => chatStore().deleteChat(id), exportChat: (id) => chatStore().exportChat(id) },
  openTaskCount,
  IntakeStatusLine,
  startIntakePoller,
  startAutoSyncPoller,
  RuleActivityButton,
});

// An e-mailed file came again as a document already stored: its task records it.
installReceivedAgainNote(receivedAgain);

const ExpenseDialog = lazy(() => import('./vouchers/attach-to-expense-dialog').then((module) => ({ default: module.AttachToExpenseDialog })));

// Links one document to an expense voucher; `onAttached` runs after a link was written.
function AttachToExpenseDialog({ open, onOpenChange, document, onAttached }: AttachToExpenseProps): ReactNode {
  if (!open) return null;
  return (
    <Suspense fallback={null}>
      <ExpenseDialog open={open} document={document} onAttached={onAttached} onClose={() => onOpenChange(false)} />
    </Suspense>
  );
}

registerAttachToExpenseDialog(AttachToExpenseDialog);

// Approved purchases of the rule agents are recorded as payables, loaded with the first one.
installRulePurchaseRecorder(async (taskId, entry, task) => (await import('./payables/payables')).recordRuleProposal(taskId, entry, task));
