// The rule agent's sixteen tools register here (`registerAgentTools`, agent-tools.ts), so
// that every run finds them; the runner imports this module. The payables fill the purchase
// recorder from the top of the interface (src/slots.tsx).
import { agentReadTools } from './agent-read-tools';
import { registerAgentTools } from './agent-tools';
import { agentWriteTools } from './agent-write-tools';
import { installProposalGates } from './proposal-checks';

export const ruleAgentTools = [...agentReadTools, ...agentWriteTools];

registerAgentTools(ruleAgentTools);
installProposalGates();
