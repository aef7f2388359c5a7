import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import { startWidgetAutoInit, widgetInitDelayMs } from './widgets';

describe('startWidgetAutoInit', () => {
  let autoInit: Mock<() => void>;
  let root: HTMLElement;
  let stop: () => void;

  // Mutation records are delivered in a microtask.
  const settle = () => vi.advanceTimersByTimeAsync(0);

  function insert(html: string): void {
    const template = document.createElement('template');
    template.innerHTML = html;
    root.append(template.content);
  }

  beforeEach(() => {
    vi.useFakeTimers();
    autoInit = vi.fn();
    window.HSStaticMethods = { autoInit };
    root = document.createElement('div');
    document.body.append(root);
    stop = startWidgetAutoInit(root);
  });

  afterEach(() => {
    stop();
    root.remove();
    delete window.HSStaticMethods;
    vi.useRealTimers();
  });

  it('runs the auto-init once at start', () => {
    expect(autoInit).toHaveBeenCalledTimes(1);
  });

  it('covers a burst of insertions with one run, 50 ms after the first', async () => {
    for (let i = 0; i < 10; i++) {
      insert('<div class="hs-dropdown"></div>');
      await settle();
      await vi.advanceTimersByTimeAsync(4);
    }
    // 40 ms since the first insertion: the ninth and tenth did not move the timer.
    await vi.advanceTimersByTimeAsync(widgetInitDelayMs - 40 - 1);
    expect(autoInit).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(autoInit).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(10 * widgetInitDelayMs);
    expect(autoInit).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['a matching element', '<button data-hs-overlay="#m"></button>', 1],
    ['an element holding a match', '<section><p><span class="hs-tooltip"></span></p></section>', 1],
    ['a tab list', '<nav role="tablist"></nav>', 1],
    ['text only', 'plain text', 0],
    ['elements without widgets', '<section><p>hs-dropdown</p></section>', 0],
  ])('inserting %s schedules %i run(s)', async (_, html, runs) => {
    insert(html);
    await settle();
    await vi.advanceTimersByTimeAsync(widgetInitDelayMs);
    expect(autoInit).toHaveBeenCalledTimes(1 + runs);
  });

  it('ignores removals', async () => {
    insert('<div class="hs-dropdown"></div>');
    await vi.advanceTimersByTimeAsync(widgetInitDelayMs);
    autoInit.mockClear();
    root.replaceChildren();
    await settle();
    await vi.advanceTimersByTimeAsync(widgetInitDelayMs);
    expect(autoInit).not.toHaveBeenCalled();
  });

  it('schedules again after a run', async () => {
    insert('<div class="hs-accordion"></div>');
    await settle();
    await vi.advanceTimersByTimeAsync(widgetInitDelayMs);
    insert('<div class="hs-accordion"></div>');
    await settle();
    await vi.advanceTimersByTimeAsync(widgetInitDelayMs);
    expect(autoInit).toHaveBeenCalledTimes(3);
  });

  it('stops: a pending run is cancelled and later insertions are ignored', async () => {
    insert('<div class="hs-dropdown"></div>');
    await settle();
    stop();
    insert('<div class="hs-dropdown"></div>');
    await settle();
    await vi.advanceTimersByTimeAsync(10 * widgetInitDelayMs);
    expect(autoInit).toHaveBeenCalledTimes(1);
  });

  it('reads the widget library afresh on each run and skips runs while it is absent', async () => {
    delete window.HSStaticMethods;
    insert('<div class="hs-dropdown"></div>');
    await settle();
    await vi.advanceTimersByTimeAsync(widgetInitDelayMs);

    const later = vi.fn();
    window.HSStaticMethods = { autoInit: later };
    insert('<div class="hs-dropdown"></div>');
    await settle();
    await vi.advanceTimersByTimeAsync(widgetInitDelayMs);
    expect(later).toHaveBeenCalledTimes(1);
  });
});
