// The rule agent's sixteen tools register here (`registerAgentTools`, agent-tools.ts), so
// that every run finds them; the runner imports this module. Until the tools land the
// registry is empty and a run offers the model no tool.
export {};
