import { act, cleanup, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { UpdateCheck } from '../api/wire';
import { testTransport } from './testTransport';
import { UpdateNotices } from './UpdateNotices';
import { installStaleMs } from '../shell/installMarker';
import { updateCheckIntervalMs } from './updateClient';
import { useUpdates } from './useUpdates';

const command = vi.hoisted(() => ({ installUpdate: vi.fn<(url: string) => Promise<boolean>>() }));
vi.mock('../shell/commands', () => command);

const manifestUrl = 'https://cdn.test/manifest.json';
const release = (build: number) => ({ id: `r${build}`, version: `0.${build}.0`, build, notes: '' });
const offer = (build: number, more: Partial<UpdateCheck> = {}): UpdateCheck => ({
  action: 'update',
  mandatory: false,
  release: release(build),
  artifact: { manifestUrl },
  ...more,
});

/** The back office's current answer to the check; an error is thrown. */
let answer: UpdateCheck | Error;
function checkTransport() {
  return testTransport((path) => (path.startsWith('/pos-app/updates/check') ? answer : null));
}

/** Lets the pending promises of a check or an install settle. */
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const seconds = (count: number) => act(() => vi.advanceTimersByTimeAsync(count * 1000));

beforeEach(() => {
  vi.useFakeTimers();
  command.installUpdate.mockReset();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  localStorage.clear();
});

describe('the mandatory count', () => {
  it('counts 60 to 1, installs, shows a false answer as failed and counts again', async () => {
    answer = offer(7, { mandatory: true });
    command.installUpdate.mockResolvedValue(false);
    const { transport } = checkTransport();
    const { result } = renderHook(() => useUpdates(transport, 'stable', 'Касса', localStorage));
    await settle();
    expect(result.current.countdown).toBe(60);
    await seconds(1);
    expect(result.current.countdown).toBe(59);
    await seconds(58);
    expect(result.current.countdown).toBe(1);
    expect(command.installUpdate).not.toHaveBeenCalled();
    await seconds(1);
    expect(command.installUpdate).toHaveBeenCalledExactlyOnceWith(manifestUrl);
    expect(JSON.parse(localStorage.getItem('vorn.pos.pos-updates.json.pending')!)).toMatchObject({
      fromBuild: 3,
      toBuild: 7,
      action: 'update',
    });
    expect(result.current.error).toBe('failed');
    expect(result.current.installing).toBe(false);
    expect(result.current.countdown).toBe(60);
    await seconds(60);
    expect(command.installUpdate).toHaveBeenCalledTimes(2);
  });

  it('waits at 1 s while a sale is being paid and installs once it is done', async () => {
    answer = offer(7, { mandatory: true, action: 'downgrade' });
    command.installUpdate.mockReturnValue(new Promise(() => {}));
    const { transport } = checkTransport();
    const { result, rerender } = renderHook(
      ({ held }) => useUpdates(transport, 'stable', 'Касса', localStorage, { held }),
      { initialProps: { held: true } },
    );
    await settle();
    await seconds(75);
    expect(result.current.countdown).toBe(1);
    result.current.install();
    expect(command.installUpdate).not.toHaveBeenCalled();
    rerender({ held: false });
    await seconds(1);
    expect(command.installUpdate).toHaveBeenCalledOnce();
    expect(result.current.installing).toBe(true);
    expect(result.current.countdown).toBeNull();
  });
});

describe('installing', () => {
  it('with one queued sale is refused without a call; the check still sends the queue', async () => {
    localStorage.setItem(
      'vorn.pos.offline-queue',
      JSON.stringify([{ id: 's1', createdAt: '2026-12-17T08:00:00.000Z' }]),
    );
    answer = offer(7, { mandatory: true });
    const { transport, sent } = checkTransport();
    const { result } = renderHook(() => useUpdates(transport, 'stable', 'Касса', localStorage));
    await settle();
    act(() => result.current.install());
    expect(result.current.error).toBe('queue');
    await seconds(60);
    expect(command.installUpdate).not.toHaveBeenCalled();
    expect(result.current.countdown).toBe(0);
    const query = new URLSearchParams(sent[0].path.split('?')[1]);
    expect(query.get('queueSize')).toBe('1');
    expect(query.get('oldestQueuedAt')).toBe('2026-12-17T08:00:00.000Z');
    expect(sent[0].options).toEqual({ skipActiveStore: true });
  });

  it('is refused while a money step waits for its answer, in whichever window it was asked', async () => {
    localStorage.setItem(
      'vorn.pos.pos-queue.json.pending',
      JSON.stringify([{ kind: 'return', id: 'sale-7:1:abc' }]),
    );
    answer = offer(7);
    const { transport } = checkTransport();
    const { result } = renderHook(() => useUpdates(transport, 'stable', 'Касса', localStorage));
    await settle();
    act(() => result.current.install());
    await settle();
    expect(command.installUpdate).not.toHaveBeenCalled();
    expect(result.current.error).toBe('money');
    // The mark of the refused install is gone: money steps go on.
    expect(localStorage.getItem('vorn.pos.pos-updates.json.installing')).toBeNull();
  });

  it('no check reports an install while it runs; once it has failed, the next one does', async () => {
    answer = offer(7);
    let finish: (installed: boolean) => void = () => {};
    command.installUpdate.mockReturnValue(new Promise((done) => (finish = done)));
    const { transport, sent } = checkTransport();
    const { result } = renderHook(() => useUpdates(transport, 'stable', 'Касса', localStorage));
    await settle();
    act(() => result.current.install());
    await settle();
    const reports = () => sent.filter((call) => call.path.startsWith('/pos-app/updates/report'));
    await act(() => vi.advanceTimersByTimeAsync(updateCheckIntervalMs));
    expect(reports()).toEqual([]);
    expect(localStorage.getItem('vorn.pos.pos-updates.json.pending')).not.toBeNull();
    finish(false);
    await settle();
    await act(() => vi.advanceTimersByTimeAsync(updateCheckIntervalMs));
    expect(reports()).toHaveLength(1);
  });

  it('a mark left by a program that ended into the installer delays its report only until it lapses', async () => {
    localStorage.setItem(
      'vorn.pos.pos-updates.json.pending',
      JSON.stringify({ fromBuild: 3, toBuild: 4, action: 'update', startedAt: '' }),
    );
    localStorage.setItem(
      'vorn.pos.pos-updates.json.installing',
      JSON.stringify({ beat: Date.now() }),
    );
    answer = offer(7);
    const { transport, sent } = checkTransport();
    renderHook(() => useUpdates(transport, 'stable', 'Касса', localStorage));
    await settle();
    const reports = () => sent.filter((call) => call.path.startsWith('/pos-app/updates/report'));
    expect(reports()).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(installStaleMs));
    expect(reports()).toHaveLength(1);
  });

  it('shows the message of an error object, and runs once at a time', async () => {
    answer = offer(7);
    let finish: (failure: Error) => void = () => {};
    command.installUpdate.mockReturnValue(new Promise((_, fail) => (finish = fail)));
    const { transport } = checkTransport();
    const { result } = renderHook(() => useUpdates(transport, 'stable', 'Касса', localStorage));
    await settle();
    act(() => result.current.install());
    await settle();
    act(() => result.current.install());
    expect(command.installUpdate).toHaveBeenCalledOnce();
    expect(result.current.installing).toBe(true);
    finish(new Error('Установка доступна только в приложении'));
    await settle();
    expect(result.current.error).toBe('Установка доступна только в приложении');
    expect(result.current.installing).toBe(false);
  });
});

describe('the answer given to the window', () => {
  it('"Позже" hides build 7 until an answer about build 8 or a mandatory one', async () => {
    answer = offer(7);
    const { transport } = checkTransport();
    const { result } = renderHook(() => useUpdates(transport, 'stable', 'Касса', localStorage));
    await settle();
    expect(result.current.check?.release?.build).toBe(7);
    act(() => result.current.postpone());
    expect(result.current.check).toBeNull();
    for (const [next, shown] of [
      [offer(7, { action: 'downgrade' }), null],
      [offer(8), 8],
      [offer(7), null],
      [offer(7, { mandatory: true }), 7],
      [{ action: 'none', mandatory: false }, null],
    ] as const) {
      answer = next;
      act(() => result.current.refresh());
      await settle();
      expect(result.current.check?.release?.build ?? null).toBe(shown);
    }
  });

  it('a block covers the window until a later check says otherwise; a failed check changes nothing', async () => {
    answer = { action: 'block', mandatory: false };
    const { transport, sent } = checkTransport();
    function Window() {
      return (
        <UpdateNotices
          updates={useUpdates(transport, 'stable', 'Касса', localStorage)}
          locale="ru"
        />
      );
    }
    render(<Window />);
    await settle();
    expect(screen.getByTestId('pos-update-blocked').textContent).toBe(
      'Устройству закрыт доступ. Обратитесь к администратору',
    );
    answer = new TypeError('Failed to fetch');
    await seconds(15 * 60);
    expect(sent).toHaveLength(2);
    expect(screen.queryByTestId('pos-update-blocked')).not.toBeNull();
    answer = { action: 'none', mandatory: false };
    await seconds(15 * 60 - 1);
    expect(sent).toHaveLength(2);
    await seconds(1);
    expect(sent).toHaveLength(3);
    expect(screen.queryByTestId('pos-update-blocked')).toBeNull();
  });
});
