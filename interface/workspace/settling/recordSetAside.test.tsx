// A money record file the shell could not read at start: the shell kept it
// aside and opened the record empty, and the restart's sheet tells the
// cashier under which name, so the staff can check the back office.
import { cleanup, fireEvent, screen } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { fillPlaceholder, posCopyFor, type Locale } from '../../i18n';
import { installFakeShell, removeFakeShell } from '../../shell/fakeShell';
import { renderWorkspace, testEnvironment } from '../testing/workspace.fixture';

const keptAs = 'pos-queue.json.corrupt-20261218T050000Z';

// One shell for the page's life, as the page's store memo keeps its stores.
let setAsideAnswer: unknown = null;
beforeAll(() => {
  installFakeShell({
    'plugin:store|set_aside': () => setAsideAnswer,
    'plugin:store|save': () => null,
    'plugin:log|log': () => null,
  });
});
afterAll(() => removeFakeShell());
afterEach(() => {
  cleanup();
  localStorage.clear();
});

/** The workspace inside a shell whose store answers `setAside` for the record's file. */
async function startWith(setAside: unknown, locale: Locale = 'ru') {
  setAsideAnswer = setAside;
  renderWorkspace({
    ...testEnvironment({
      api: {
        fetchShiftState: async () => ({ shift: null, expired: false }),
        fetchRegisterWarehouses: async () => [],
      },
    }),
    locale,
  });
  await screen.findByTestId('pos-shift-opening');
}

describe('a money record kept aside at start', () => {
  it.each(['ru', 'kk', 'en'] as const)(
    'is told on the restart sheet in %s until acknowledged',
    async (locale) => {
      await startWith(keptAs, locale);
      const told = await screen.findByTestId('pos-restart-set-aside');
      expect(told.textContent).toBe(
        fillPlaceholder(posCopyFor(locale).restart.recordSetAside, 'name', keptAs),
      );
      fireEvent.click(screen.getByTestId('pos-restart-acknowledge'));
      expect(screen.queryByTestId('pos-restart-panel')).toBeNull();
    },
  );

  it.each([
    ['nothing was set aside', null],
    ['the answer is no name', 7],
    ['the name is too long to believe', 'x'.repeat(301)],
  ])('says nothing when %s', async (_, answer) => {
    await startWith(answer);
    // Once the record has been read no money is on its way: the language menu works.
    await vi.waitFor(() =>
      expect(screen.getByTestId('pos-locale-en')).toHaveProperty('disabled', false),
    );
    expect(screen.queryByTestId('pos-restart-panel')).toBeNull();
  });
});
