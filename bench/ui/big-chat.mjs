// The big chat both interface benchmarks read: 500 messages, every tenth carrying a step
// whose output is about 500 KB of voucher rows, as a query tool's answer is kept; with
// `filler` the output is one plain text of the same size instead. Seeded through the SQL
// plug-in by `execute(query, values)`, which the caller sends on its own road (the serve
// bridge from Node, the window's bridge from the page).

export const messagesQuery =
  'SELECT id, chat_id, role, content, tool_calls_json, created_at FROM messages WHERE chat_id = $1 ORDER BY created_at ASC, rowid ASC';

function voucherRows() {
  const rows = [];
  for (let index = 0; JSON.stringify(rows).length < 500 * 1024 - 400; index += 1) {
    rows.push({ date: '2025-04-01', voucherType: 'Payment', number: `PAY/${index}`, party: `Supplier "${index % 37}" Pvt Ltd`, ledger: 'Bank of Baroda', amount: -1234.5 - index, narration: 'Paid against bill\ndated 28-03-2025' });
  }
  return rows;
}

// Answers the chat's id and the bytes of tool_calls_json it holds.
export async function seedBigChat(execute, { filler }) {
  const chatId = filler ? 'bench-chat-filler' : 'bench-chat-rows';
  await execute('INSERT INTO chats (id, title, company, created_at, updated_at) VALUES ($1, $2, $3, $4, $4)', [chatId, 'Big chat', 'ACME Traders', '2025-04-01T09:00:00.000Z']);
  const output = filler ? 'x'.repeat(500 * 1024 - 200) : { company: 'ACME Traders', count: 0, vouchers: voucherRows() };
  if (!filler) output.count = output.vouchers.length;
  const encoder = new TextEncoder();
  let toolCallsBytes = 0;
  for (let index = 0; index < 500; index += 1) {
    const heavy = index % 10 === 0;
    const toolCalls = heavy ? JSON.stringify({ steps: [{ toolCallId: `c${index}`, toolName: 'query_vouchers', state: 'output-available', input: { company: 'ACME Traders' }, output }] }) : null;
    toolCallsBytes += toolCalls ? encoder.encode(toolCalls).length : 0;
    await execute('INSERT INTO messages (id, chat_id, role, content, tool_calls_json, created_at) VALUES ($1, $2, $3, $4, $5, $6)', [
      `${chatId}-${index}`,
      chatId,
      index % 2 === 0 ? 'user' : 'assistant',
      `message ${index}`,
      toolCalls,
      new Date(Date.UTC(2025, 3, 1, 9, 0, index)).toISOString(),
    ]);
  }
  return { chatId, toolCallsBytes };
}
