// ESLint over the interface's sources: typescript-eslint's recommended rules and React's rules
// of hooks. `npm run lint` (run by scripts/test) fails on any finding.
import { defineConfig } from 'eslint/config';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

export default defineConfig(
  {
    files: ['src/**/*.{ts,tsx}'],
    extends: [tseslint.configs.recommended],
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      // As the compiler's unused checks have it: a parameter named with "_" keeps its place,
      // and a member taken out beside the rest of an object is how the rest leaves it out.
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', ignoreRestSiblings: true }],
      // A `let` that a closure reads before its one assignment stays a `let`: as a `const` the
      // closure, run early, would meet it uninitialised.
      'prefer-const': ['error', { ignoreReadBeforeAssign: true }],
    },
  },
  {
    // The suites and their support read the doubles' stores and the tools' JSON answers
    // member by member, as the model and the views do; a wrong member fails the expectation
    // that reads it.
    files: ['src/**/*.{test,bench}.{ts,tsx}', 'src/testing/**/*.{ts,tsx}'],
    rules: { '@typescript-eslint/no-explicit-any': 'off' },
  },
);
