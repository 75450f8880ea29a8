// The slots filled as the start fills them (src/slots.tsx), for suites that render a layer
// with what the features put into it: the frame with its chat list, the document sheet with
// "Attach to expense", the rule agent with the payables' purchase recorder.
import '../slots';
