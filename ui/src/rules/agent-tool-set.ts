// The rule agent's sixteen tools register here (`registerAgentTools`, agent-tools.ts), so
// that every run finds them, and the payables fill the purchase recorder; the runner imports
// this module.
import { agentReadTools } from './agent-read-tools';
import { registerAgentTools, useRulePurchaseRecorder } from './agent-tools';
import { recordRuleProposal } from '../payables/payables';
import { agentWriteTools } from './agent-write-tools';
import { installProposalGates } from './proposal-checks';

export const ruleAgentTools = [...agentReadTools, ...agentWriteTools];

registerAgentTools(ruleAgentTools);
installProposalGates();

// Approved purchases are recorded as payables.
useRulePurchaseRecorder(recordRuleProposal);
