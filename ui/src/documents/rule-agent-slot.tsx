// Where the Parse PDF page shows the "Rule agent" section for the parsed file; it arrives with
// the rule agents' views and shows nothing until then.
export interface RuleAgentSlotProps {
  pdfPath: string;
  company: string;
}

export function RuleAgentSlot(props: RuleAgentSlotProps) {
  void props;
  return null;
}
