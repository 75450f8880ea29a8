// The statement panel's post as the pages hand it to their statement host: the posting (and
// the zod schemas of its chat tool) loads with the first post, not with the page.
import type { StatementPoster } from '../statements/statement-host';

export const postStatementRows: StatementPoster = async (rows, bankLedger, options) => (await import('./statement-posting')).postVouchersWithConfirmation(rows, bankLedger, options);
