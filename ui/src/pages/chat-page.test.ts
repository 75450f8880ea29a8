import { describe, expect, it } from 'vitest';
import type { ReviewCardState } from '../assistant/approval';
import { emptyLiveLists } from '../assistant/conversation-view';
import { afterTurn } from './chat-page';

describe('afterTurn', () => {
  it('keeps only the finished CSV imports and the closed save dialogs', () => {
    const imported: ReviewCardState = { kind: 'result', result: { entityType: 'ledger', created: 2, altered: 0, errors: 1, lineErrors: [] } };
    const closed: ReviewCardState = { kind: 'result', result: { cancelled: true, message: 'User cancelled the save dialog.' } };
    const written: ReviewCardState = { kind: 'result', result: { path: '/x.csv', rowCount: 1, columns: [], preview: [] } };
    const waiting: ReviewCardState = { kind: 'pending', pending: {} };
    const kept = afterTurn({
      ...emptyLiveLists,
      liveCsvImports: [imported, waiting],
      liveExports: [written, closed],
      liveCompanyImports: [{ kind: 'result', result: { cancelled: true, message: 'User cancelled company creation.' } }],
      livePostVouchers: [written],
      liveToolSteps: [{ toolCallId: 'a', toolName: 'list_ledgers', input: {}, state: 'output-available' }],
    });
    expect(kept).toEqual({ ...emptyLiveLists, liveCsvImports: [imported], liveExports: [closed] });
  });
});
