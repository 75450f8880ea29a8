// The rule agent's purchase recorder: a slot of the rules that the payables fill from the top
// of the interface (src/slots.tsx), kept apart from the tool registry so the start carries
// only this.
import type { TaskRecord } from '../tasks/task-types';

// Records an approved purchase of a rule task in TallyPrime: answers the message at once and
// `parked`, the move of the task to awaiting payment, as a follow-up.
export type RulePurchaseRecorder = (taskId: string, entry: Record<string, unknown>, task: TaskRecord) => Promise<{ message: string; parked: Promise<void> }>;

export const noRecorderText = 'Recording a purchase is not available in this version.';

let recorder: RulePurchaseRecorder = async () => {
  throw new Error(noRecorderText);
};

// Sets the recorder; answers the function that puts the previous one back.
export function installRulePurchaseRecorder(next: RulePurchaseRecorder): () => void {
  const previous = recorder;
  recorder = next;
  return () => {
    recorder = previous;
  };
}

export function rulePurchaseRecorder(): RulePurchaseRecorder {
  return recorder;
}
