// The six reference documents the assistant reads before it writes its own TallyPrime
// request. They are Markdown files of this folder, bundled as text into this module's own
// chunk, which loads the first time a document is asked for.
import collectionsCookbook from './collections-cookbook.md?raw';
import functions from './functions.md?raw';
import objectsAndMethods from './objects-and-methods.md?raw';
import skill from './skill.md?raw';
import tdlLanguage from './tdl-language.md?raw';
import xmlProtocol from './xml-protocol.md?raw';

export const tdlReferenceDocuments = {
  skill,
  'collections-cookbook': collectionsCookbook,
  'xml-protocol': xmlProtocol,
  'tdl-language': tdlLanguage,
  functions,
  'objects-and-methods': objectsAndMethods,
} as const;
