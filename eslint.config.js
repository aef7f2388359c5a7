import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import { defineConfig, globalIgnores } from 'eslint/config';
import globals from 'globals';
import tseslint from 'typescript-eslint';

// The interface's floors: each window folder (login, main window, settings)
// builds on the shared floors and never on another window; only the
// composition root in interface/app brings the windows together.
const windowFolders = ['app', 'login', 'workspace', 'settings', 'gallery'];

/** Import rules of one folder of the interface that may not reach `folders`. */
function importBoundary(folder, folders) {
  return {
    files: [`interface/${folder}/**/*.{ts,tsx}`],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: folders.map((other) => ({
            group: [`../${other}`, `../${other}/*`, `../../${other}`, `../../${other}/*`],
            message: `interface/${folder} does not build on interface/${other}.`,
          })),
        },
      ],
    },
  };
}

export default defineConfig(
  globalIgnores(['build/', 'node_modules/']),
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ['interface/**/*.{ts,tsx}'],
    languageOptions: { globals: globals.browser },
    extends: [reactHooks.configs.flat.recommended],
  },
  {
    // What the back office sends (messages, names, error pages) is shown as
    // text; nothing in the sign-in and back-office client turns it into markup.
    files: ['interface/{api,login}/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-syntax': [
        'error',
        ...[
          "JSXAttribute[name.name='dangerouslySetInnerHTML']",
          'AssignmentExpression > MemberExpression.left[property.name=/^(innerHTML|outerHTML)$/]',
          'CallExpression[callee.property.name=/^(insertAdjacentHTML|createContextualFragment|parseFromString)$/]',
          "CallExpression[callee.object.name='document'][callee.property.name=/^(write|writeln)$/]",
        ].map((selector) => ({ selector, message: 'Show text from a peer as text, not markup.' })),
      ],
    },
  },
  ...['platform', 'shell', 'api', 'kit', 'printing', 'updates'].map((floor) =>
    importBoundary(floor, windowFolders),
  ),
  importBoundary('i18n', [...windowFolders, 'kit', 'api']),
  ...['login', 'workspace', 'settings'].map((window) =>
    importBoundary(
      window,
      windowFolders.filter((other) => other !== window),
    ),
  ),
  {
    files: ['tests/**/*.{js,ts}', '*.config.{js,ts}'],
    languageOptions: { globals: globals.node },
  },
);
