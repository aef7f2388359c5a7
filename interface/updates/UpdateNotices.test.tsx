import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { UpdateAction } from '../api/wire';
import { UpdateNotices, type UpdateNoticesProps } from './UpdateNotices';

afterEach(cleanup);

type Updates = UpdateNoticesProps['updates'];

function draw(updates: Partial<Updates>, locale = 'ru') {
  const all: Updates = {
    check: null,
    installing: false,
    error: '',
    countdown: null,
    held: false,
    install: vi.fn(),
    postpone: vi.fn(),
    ...updates,
  };
  render(<UpdateNotices updates={all} locale={locale} />);
  return all;
}

const release = { id: 'r7', version: '0.2.0', build: 7, notes: 'Быстрее печать\nНовые отчёты' };
const toneClass = { info: 'bg-sky-50', warning: 'bg-amber-50', destructive: 'bg-red-50' };

describe('the notice of an answer', () => {
  it.each<
    [
      UpdateAction,
      boolean,
      string | undefined,
      string | null,
      keyof typeof toneClass | null,
      string | null,
      string[],
    ]
  >([
    [
      'update',
      false,
      undefined,
      'pos-update-banner',
      'info',
      'Доступна версия 0.2.0',
      ['Установить', 'Позже'],
    ],
    [
      'update',
      true,
      undefined,
      'pos-update-banner',
      'warning',
      'Доступна версия 0.2.0',
      ['Установить'],
    ],
    [
      'update',
      true,
      'Ошибка в кассе',
      'pos-update-banner',
      'warning',
      'Выпуск отозван: Ошибка в кассе',
      ['Установить'],
    ],
    [
      'downgrade',
      false,
      'Ошибка в кассе',
      'pos-update-banner',
      'info',
      'Доступна версия 0.2.0',
      ['Установить', 'Позже'],
    ],
    [
      'downgrade',
      true,
      'Ошибка в кассе',
      'pos-update-banner',
      'warning',
      'Выпуск отозван: Ошибка в кассе',
      ['Установить'],
    ],
    ['wait', true, undefined, null, 'warning', null, []],
    ['block', false, undefined, 'pos-update-blocked', 'destructive', null, []],
  ])(
    '%s, mandatory %s, recalled for %s',
    (action, mandatory, cancelReason, testId, tone, title, buttons) => {
      draw({ check: { action, mandatory, release: { ...release, cancelReason } } });
      const alert = screen.getByRole('alert');
      expect(alert.className).toContain(toneClass[tone!]);
      if (testId) expect(screen.getByTestId(testId).contains(alert)).toBe(true);
      expect(screen.queryByTestId('pos-update-title')?.textContent ?? null).toBe(title);
      expect(screen.queryAllByRole('button').map((button) => button.textContent)).toEqual(buttons);
      if (action === 'wait') {
        expect(alert.textContent).toBe('Ждём переиздание выпуска для этой платформы');
      }
    },
  );

  it('shows nothing without an answer to act on', () => {
    draw({ check: null });
    expect(document.body.textContent).toBe('');
  });
});

describe('the update banner', () => {
  const mandatory = { action: 'update' as const, mandatory: true, release };

  it.each<[string, Partial<Updates>, string[], string | null]>([
    ['the notes with their line breaks', {}, ['Быстрее печать\nНовые отчёты'], null],
    [
      'the countdown at 0 and the queue',
      { countdown: 0, error: 'queue' },
      [
        'Обновление обязательно: касса перезапустится через 0 с',
        'Сначала дождитесь отправки офлайн-продаж: очередь не пуста',
      ],
      null,
    ],
    [
      'any other error as a failure, never its detail',
      { error: 'Установка доступна только в приложении' },
      ['Установка не удалась'],
      'Установка доступна только в приложении',
    ],
  ])('shows %s', (_, updates, lines, absent) => {
    draw({ check: mandatory, ...updates });
    const text = screen.getByRole('alert').textContent;
    for (const line of lines) expect(text).toContain(line);
    if (absent) expect(text).not.toContain(absent);
    if (updates.countdown === undefined)
      expect(screen.queryByTestId('pos-update-countdown')).toBeNull();
  });

  it('installs and postpones through its buttons, and spins while installing', () => {
    const updates = draw({ check: { ...mandatory, mandatory: false } });
    fireEvent.click(screen.getByText('Установить'));
    fireEvent.click(screen.getByText('Позже'));
    expect(updates.install).toHaveBeenCalledOnce();
    expect(updates.postpone).toHaveBeenCalledOnce();
    cleanup();
    draw({ check: mandatory, installing: true }, 'en');
    const install = screen.getByTestId('pos-update-install');
    expect(install.textContent).toBe('Downloading and installing…');
    expect(install).toHaveProperty('disabled', true);
    expect(install.querySelector('[role="status"]')).not.toBeNull();
  });
});
