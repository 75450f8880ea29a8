// Where the Parse PDF page shows the "Rule agent" section for the parsed file. The section
// brings the rule agents (routing, the agent and its conversation view), so it loads with
// the first PDF parsed rather than with the page.
import { lazy, Suspense } from 'react';

const RuleAgentSection = lazy(() => import('./rule-agent-section').then((module) => ({ default: module.RuleAgentSection })));

export interface RuleAgentSlotProps {
  // The parsed PDF: its path in the window, the file itself in a browser.
  pdf: string | File;
  company: string;
}

export function RuleAgentSlot({ pdf, company }: RuleAgentSlotProps) {
  return (
    <Suspense fallback={null}>
      <RuleAgentSection pdf={pdf} company={company} />
    </Suspense>
  );
}
