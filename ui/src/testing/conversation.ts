// The conversation view's inputs for suites: a chat of "Acme" with nothing live, a company
// picker with nothing to pick and handlers that do nothing; `overrides` changes any of them.
import { type ConversationViewProps, emptyLiveLists } from '../assistant/conversation-view';

export function conversationProps(overrides: Partial<ConversationViewProps> = {}): ConversationViewProps {
  return {
    messages: [],
    company: 'Acme',
    streaming: false,
    needsCompany: false,
    companies: [],
    companiesLoading: false,
    companiesError: null,
    pickerDisabled: false,
    onSelectCompany: () => {},
    onRefreshCompanies: () => {},
    ...emptyLiveLists,
    ...overrides,
  };
}
