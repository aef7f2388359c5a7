import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import { defineConfig, globalIgnores } from 'eslint/config';
import globals from 'globals';
import tseslint from 'typescript-eslint';

// The interface's floors: each window folder (login, main window, settings)
// builds on the shared floors and never on another window; only the
// composition root in interface/app brings the windows together.
const windowFolders = ['app', 'login', 'workspace', 'settings', 'gallery'];

// Test files and fixtures: the only files that may use fixtures.
const testFiles = ['**/*.test.{ts,tsx}', '**/*.fixture.{ts,tsx}'];

// What the program ships never loads a fixture or the stand-in back office.
const noFixtures = {
  group: ['*.fixture', '**/testing/backoffice', '**/testing/backoffice/*'],
  message: 'Fixtures and the stand-in back office are for tests only.',
};

/**
 * The import rule of `files`, from `patterns`: tests and fixtures keep them
 * as they are, every other file is also kept from the fixtures.
 */
function importRule(files, patterns, ignores = []) {
  const rule = (all) => ({ 'no-restricted-imports': ['error', { patterns: all }] });
  return [
    ...(patterns.length > 0 ? [{ files, ignores, rules: rule(patterns) }] : []),
    { files, ignores: [...ignores, ...testFiles], rules: rule([...patterns, noFixtures]) },
  ];
}

/** The patterns that keep interface/`folder` from reaching `folders`. */
function boundaryPatterns(folder, folders) {
  return folders.map((other) => ({
    group: [`../${other}`, `../${other}/*`, `../../${other}`, `../../${other}/*`],
    message: `interface/${folder} does not build on interface/${other}.`,
  }));
}

/** Import rules of one folder of the interface that may not reach `folders`. */
function importBoundary(folder, folders) {
  return importRule([`interface/${folder}/**/*.{ts,tsx}`], boundaryPatterns(folder, folders));
}

// The cashier workspace's rooms: one folder per capability, each with its
// flow, screens and tests. A room builds on the workspace's core (the files at
// the top of interface/workspace) and the shared floors, and reaches another
// room only through that room's entry module (its index.ts). The core's own
// modules reach no room; only the controller and the main window (the
// workspace's composition root) combine them, each through its entry module.
const workspaceRooms = [
  'sale',
  'receipt',
  'payment',
  'queue',
  'settling',
  'shift',
  'returns',
  'lock',
  'header',
];
const workspaceRoot = ['workspaceController.ts', 'PosWorkspace.tsx', 'MainWindow.tsx'];
const workspaceOutside = boundaryPatterns(
  'workspace',
  windowFolders.filter((other) => other !== 'workspace'),
);

function workspaceRules() {
  const throughEntry = (prefix, room) => ({
    group: [`${prefix}${room}/*`],
    message: `Reach workspace/${room} through its entry module (${prefix}${room}).`,
  });
  return [
    ...importRule(['interface/workspace/**/*.{ts,tsx}'], workspaceOutside),
    ...workspaceRooms.flatMap((room) =>
      importRule(
        [`interface/workspace/${room}/**/*.{ts,tsx}`],
        [
          ...workspaceOutside,
          ...workspaceRooms
            .filter((other) => other !== room)
            .map((other) => throughEntry('../', other)),
        ],
      ),
    ),
    ...importRule(
      ['interface/workspace/*.{ts,tsx}'],
      [
        ...workspaceOutside,
        ...workspaceRooms.map((room) => ({
          group: [`./${room}`, `./${room}/*`],
          message: `The workspace's core does not build on workspace/${room}; only ${workspaceRoot.join(' and ')} combine the rooms.`,
        })),
      ],
      workspaceRoot.map((file) => `interface/workspace/${file}`),
    ),
    // The money module belongs to the core: the rooms ask it, it asks none of them.
    ...importRule(
      ['interface/workspace/money/**/*.{ts,tsx}'],
      [
        ...workspaceOutside,
        ...workspaceRooms.map((room) => ({
          group: [`../${room}`, `../${room}/*`],
          message: `workspace/money does not build on workspace/${room}.`,
        })),
      ],
    ),
    ...importRule(
      workspaceRoot.map((file) => `interface/workspace/${file}`),
      [...workspaceOutside, ...workspaceRooms.map((room) => throughEntry('./', room))],
    ),
  ];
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
  // Every file of the interface is kept from the fixtures; the floors and
  // windows below repeat that along with their own lines.
  ...importRule(['interface/**/*.{ts,tsx}'], []),
  ...['platform', 'shell', 'api', 'kit', 'printing', 'updates'].flatMap((floor) =>
    importBoundary(floor, windowFolders),
  ),
  ...importBoundary('i18n', [...windowFolders, 'kit', 'api']),
  ...['login', 'settings'].flatMap((window) =>
    importBoundary(
      window,
      windowFolders.filter((other) => other !== window),
    ),
  ),
  ...workspaceRules(),
  {
    files: ['tests/**/*.{js,ts}', '*.config.{js,ts}'],
    languageOptions: { globals: globals.node },
  },
);
