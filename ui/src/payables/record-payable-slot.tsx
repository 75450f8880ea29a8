// The record-payable form of the task sheet: "Not paid yet" opens it without a candidate,
// "Record & settle" with one. The form (and the ledger picker it carries) loads when first
// opened.
import { lazy, Suspense } from 'react';
import type { PaymentCandidate } from './payment-matching';
import type { TaskRecord } from '../tasks/task-types';

export interface RecordPayableProps {
  task: TaskRecord;
  // The payment to settle with; null for "Not paid yet".
  candidate: Record<string, unknown> | null;
  onClose: () => void;
  // After a recording: its message for the board's message line.
  onRecorded: (message: string) => void;
}

const RecordBillDialog = lazy(() => import('./record-bill-dialog').then((module) => ({ default: module.RecordBillDialog })));

export function RecordPayableDialog({ task, candidate, onClose, onRecorded }: RecordPayableProps) {
  return (
    <Suspense fallback={null}>
      <RecordBillDialog task={task} candidate={candidate as PaymentCandidate | null} onClose={onClose} onRecorded={onRecorded} />
    </Suspense>
  );
}
