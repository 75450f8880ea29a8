// Where the record-payable form plugs into the task sheet: "Not paid yet" opens it without a
// candidate, "Record & settle" with one. Until the form is here the slot only says so.
import { Modal } from '../frame/modal';
import type { TaskRecord } from './task-types';

export interface RecordPayableProps {
  task: TaskRecord;
  // The payment to settle with; null for "Not paid yet".
  candidate: Record<string, unknown> | null;
  onClose: () => void;
  // After a recording: its message for the board's message line.
  onRecorded: (message: string) => void;
}

export const recordPayableTitle = 'Record as payable in Tally';

export function RecordPayableDialog({ onClose }: RecordPayableProps) {
  return (
    <Modal title={recordPayableTitle} onClose={onClose}>
      <p className="text-sm text-slate-600">Recording a payable from this sheet is not available in this version.</p>
      <div className="mt-3 flex justify-end">
        <button type="button" className="rounded-md px-3 py-1.5 text-sm ring-1 ring-slate-300" onClick={onClose}>
          Close
        </button>
      </div>
    </Modal>
  );
}
