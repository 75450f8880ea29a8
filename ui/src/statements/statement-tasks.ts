// The statement's review task on the task board, closed once nothing of the statement is left
// to post: after a posting and when a document run finds the statement settled.
import { taskList, taskResolve } from '../tasks/task-store';
import { statementSettled } from './posting-types';
import type { StatementExtraction } from './statement-artifact';

// Resolves the document's open review task once the statement is settled; false when there
// was nothing to resolve.
export async function closeStatementTask(statement: StatementExtraction): Promise<boolean> {
  const documentId = statement.documentId;
  if (!documentId || !statementSettled(statement)) return false;
  const open = await taskList({ statuses: ['open'], types: ['review_statement'] });
  const task = open.find((entry) => entry.type === 'review_statement' && (entry.documentId === documentId || entry.dedupeKey === `statement:${documentId}`));
  if (!task) return false;
  await taskResolve(task.id, 'done', { posted: statement.rows.filter((row) => row.postStatus === 'ok').length }, 'user');
  return true;
}
