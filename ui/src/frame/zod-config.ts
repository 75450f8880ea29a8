// The page runs under a content-security policy without 'unsafe-eval', so zod must never
// compile its parsers with `new Function`. Imported first by main.tsx, before any schema.
import { config } from 'zod';

config({ jitless: true });
