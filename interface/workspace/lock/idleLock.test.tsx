import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../api/errors';
import { testSession as session } from '../../api/testSession';
import { posCopyFor } from '../../i18n';
import { idleLockMsOf, type PosEnvironment } from '../environment';
import { idleTimerDelay, longestTimerMs } from './idleLock';
import { LockOverlay } from './LockOverlay';
import { lockMarkerKey } from '../offlineRecords';
import { renderWorkspace, testEnvironment } from '../testing/workspace.fixture';
import { useWorkspaceController } from '../workspaceController';

const copy = posCopyFor('ru');

function environmentWith(unlockPos: (password: string) => Promise<unknown>, idleLockMs = 60_000) {
  const api = {
    fetchShiftState: vi.fn(async () => ({ shift: null, expired: false })),
    fetchRegisterWarehouses: vi.fn(async () => []),
    fetchParkedReceipts: vi.fn(async () => []),
    unlockPos: vi.fn(unlockPos),
  };
  const environment = testEnvironment({ api, session, idleLockMs });
  return { api, environment };
}

function show(environment: PosEnvironment) {
  return renderWorkspace(environment);
}

/** Shows the workspace and lets its first load end (the unlock waits while a step runs). */
async function showLoaded(environment: PosEnvironment) {
  show(environment);
  await act(async () => {});
  expect(screen.queryByTestId('pos-workspace-loading')).toBeNull();
}

const locked = () => screen.queryByTestId('pos-lock') !== null;

function typePassword(text: string) {
  fireEvent.change(screen.getByTestId('pos-lock-password'), { target: { value: text } });
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  localStorage.clear();
  window.history.replaceState(null, '', '/');
});

describe('the idle timer', () => {
  beforeEach(() => vi.useFakeTimers());

  it('locks at exactly the period and stores the cashier', () => {
    show(environmentWith(async () => null).environment);
    act(() => vi.advanceTimersByTime(59_999));
    expect(locked()).toBe(false);
    act(() => vi.advanceTimersByTime(1));
    expect(locked()).toBe(true);
    expect(localStorage.getItem(lockMarkerKey)).toBe('u1');
  });

  it('starts afresh on a key at 59 s, but not on pointer movement', () => {
    show(environmentWith(async () => null).environment);
    act(() => vi.advanceTimersByTime(59_000));
    fireEvent.keyDown(window, { key: 'a' });
    act(() => vi.advanceTimersByTime(59_000));
    expect(locked()).toBe(false);
    fireEvent.pointerMove(window);
    act(() => vi.advanceTimersByTime(1_000));
    expect(locked()).toBe(true);
  });

  it.each([
    ['huge', idleLockMsOf(1e300)],
    ['infinite', idleLockMsOf(Infinity)],
    ['not a number', idleLockMsOf(Number.NaN)],
    ['an infinite period', Infinity],
  ])('with %s minutes does not lock right after an unlock', async (_, idleLockMs) => {
    localStorage.setItem(lockMarkerKey, 'u1');
    await showLoaded(environmentWith(async () => null, idleLockMs).environment);
    typePassword('kassa123');
    await act(async () => fireEvent.click(screen.getByTestId('pos-unlock')));
    expect(locked()).toBe(false);
    act(() => vi.advanceTimersByTime(60_000));
    expect(locked()).toBe(false);
  });
});

it.each([
  [60_000, 60_000],
  [28_800_000, 28_800_000],
  [6e304, longestTimerMs],
  [Infinity, 1_800_000],
  [Number.NaN, 1_800_000],
])('the idle timer of %d ms is armed with %d ms', (idleLockMs, delay) => {
  expect(idleTimerDelay(idleLockMs)).toBe(delay);
});

it('counts minutes that are not a number as 30', () => {
  expect(idleLockMsOf(Infinity)).toBe(1_800_000);
  expect(idleLockMsOf(Number.NaN)).toBe(1_800_000);
});

describe('the lock marker', () => {
  it('a lock survives a reload: the overlay is on the first render', () => {
    const { environment } = environmentWith(async () => null);
    const { result, unmount } = renderHook(() => useWorkspaceController(environment));
    act(() => result.current.lockNow());
    expect(result.current.state.locked).toBe(true);
    expect(localStorage.getItem(lockMarkerKey)).toBe('u1');
    unmount();

    show(environment);
    expect(locked()).toBe(true);
    expect(screen.getByTestId('pos-workspace-loading')).toBeDefined();
  });

  it("another cashier's marker does not lock this one and stays", async () => {
    localStorage.setItem(lockMarkerKey, 'u2');
    show(environmentWith(async () => null).environment);
    await screen.findByTestId('pos-shift-opening');
    expect(locked()).toBe(false);
    expect(localStorage.getItem(lockMarkerKey)).toBe('u2');
  });
});

describe('unlocking', () => {
  beforeEach(() => localStorage.setItem(lockMarkerKey, 'u1'));

  it('offline shows the network text; a retry succeeds without retyping', async () => {
    let reachable = false;
    const { api, environment } = environmentWith(async () => {
      if (!reachable) throw new TypeError('Failed to fetch');
      return null;
    });
    await showLoaded(environment);
    typePassword('kassa123');
    await act(async () => fireEvent.click(screen.getByTestId('pos-unlock')));
    expect(screen.getByTestId('pos-lock-error').textContent).toBe(copy.offline.needNetwork);
    expect(localStorage.getItem(lockMarkerKey)).toBe('u1');

    reachable = true;
    await act(async () => fireEvent.click(screen.getByTestId('pos-unlock')));
    expect(locked()).toBe(false);
    expect(api.unlockPos.mock.calls).toEqual([['kassa123'], ['kassa123']]);
    expect(localStorage.getItem(lockMarkerKey)).toBeNull();
  });

  it('a wrong password shows the text of its code and keeps the typed text', async () => {
    const { environment } = environmentWith(async () => {
      throw new ApiError(401, { code: 'wrong_password', message: 'bad' });
    });
    await showLoaded(environment);
    typePassword('nope');
    await act(async () => fireEvent.click(screen.getByTestId('pos-unlock')));
    expect(screen.getByTestId('pos-lock-error').textContent).toBe(copy.errors.codes.wrong_password);
    expect(screen.getByTestId('pos-lock-password')).toHaveProperty('value', 'nope');
  });

  it('Enter twice sends one unlock; an empty field sends none', async () => {
    let answer!: () => void;
    const { api, environment } = environmentWith(
      () => new Promise<void>((resolve) => (answer = resolve)),
    );
    await showLoaded(environment);
    const field = screen.getByTestId('pos-lock-password');
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(screen.getByTestId('pos-unlock')).toHaveProperty('disabled', true);
    expect(api.unlockPos).not.toHaveBeenCalled();

    typePassword('kassa123');
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(api.unlockPos).toHaveBeenCalledTimes(1);
    await act(async () => answer());
    expect(locked()).toBe(false);
  });

  it('keeps the focus inside and forgets the typed password once closed', () => {
    const overlay = (open: boolean) => (
      <LockOverlay copy={copy} open={open} error="" busy={false} onUnlock={() => {}} />
    );
    const { rerender } = render(overlay(true));
    const outside = document.createElement('button');
    document.body.append(outside);
    act(() => outside.focus());
    expect(document.activeElement).toBe(screen.getByTestId('pos-lock-password'));
    outside.remove();

    typePassword('kassa123');
    rerender(overlay(false));
    rerender(overlay(true));
    expect(screen.getByTestId('pos-lock-password')).toHaveProperty('value', '');
  });
});
