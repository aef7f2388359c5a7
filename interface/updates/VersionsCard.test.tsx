import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { json, stubFetch, type SentRequest } from '../api/fakeFetch';
import type { PosSession } from '../api/session';
import { defaultSettings, type PosSettings } from '../shell/settings';
import { VersionsCard } from './VersionsCard';

const command = vi.hoisted(() => ({ installUpdate: vi.fn<(url: string) => Promise<boolean>>() }));
vi.mock('../shell/commands', () => command);

const saved = 'https://saved.test/api/v1';
const session: PosSession = {
  accessToken: 'access-1',
  refreshToken: 'refresh-1',
  user: { id: 'u1', tenantId: 't1', email: 'kassir@test' } as PosSession['user'],
  tenantId: 't1',
  storeId: 'st-1',
  storeName: 'Зал',
  cashierName: 'kassir',
  phone: '+7 701 000 00 00',
  signedInAt: '2026-12-17T08:00:00.000Z',
};

const releases = [
  {
    id: 'r2',
    version: '0.1.0',
    build: 2,
    notes: 'Прежняя',
    current: false,
    artifact: { manifestUrl: 'https://cdn.test/2.json' },
  },
  {
    id: 'r3',
    version: '0.1.1',
    build: 3,
    notes: 'Эта',
    current: true,
    artifact: { manifestUrl: 'https://cdn.test/3.json' },
  },
  { id: 'r4', version: '0.2.0', build: 4, notes: 'Новая', current: false },
];

function edited(changes: Partial<PosSettings>): PosSettings {
  return { ...defaultSettings, ...changes };
}

/** Lets the device description and the list request settle. */
const settle = () => act(() => new Promise((done) => setTimeout(done, 0)));

beforeEach(() => {
  command.installUpdate.mockReset();
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe('the releases card', () => {
  it('talks only to the saved address, keeps renewed tokens and follows the typed device name', async () => {
    let refused = false;
    const { sent } = stubFetch((request: SentRequest) => {
      if (request.url.endsWith('/auth/refresh')) {
        return json({ accessToken: 'access-2', refreshToken: 'refresh-2' });
      }
      if (!refused) {
        refused = true;
        return json({ message: 'expired' }, 401);
      }
      return json(releases);
    });
    const { rerender } = render(
      <VersionsCard
        settings={edited({ serverUrl: 'https://typ', deviceName: 'Касса' })}
        session={session}
        savedServerUrl={saved}
      />,
    );
    await settle();
    expect(screen.getAllByTestId('pos-version')).toHaveLength(3);
    // Typing another server address and a device name.
    for (const [serverUrl, deviceName] of [
      ['https://typed.example/api/v1', 'Касса'],
      ['https://typed.example/api/v1', 'Касса 2'],
    ]) {
      rerender(
        <VersionsCard
          settings={edited({ serverUrl, deviceName })}
          session={session}
          savedServerUrl={saved}
        />,
      );
      await settle();
    }
    expect(sent.map((request) => request.url.slice(0, saved.length))).toEqual(
      sent.map(() => saved),
    );
    expect(
      sent.map((request) => [request.url.slice(saved.length), request.headers.authorization]),
    ).toEqual([
      ['/pos-app/releases?platform=windows&channel=stable', 'Bearer access-1'],
      ['/auth/refresh', undefined],
      ['/pos-app/releases?platform=windows&channel=stable', 'Bearer access-2'],
      ['/pos-app/releases?platform=windows&channel=stable', 'Bearer access-2'],
    ]);
    expect(sent.every((request) => request.headers['x-store-id'] === undefined)).toBe(true);
  });

  it('marks the running build and offers the others, an older one as a downgrade', async () => {
    stubFetch(() => json(releases));
    command.installUpdate.mockResolvedValue(false);
    render(
      <VersionsCard settings={edited({ locale: 'kk' })} session={session} savedServerUrl={saved} />,
    );
    await settle();
    const rows = screen.getAllByTestId('pos-version');
    expect(
      rows.map(
        (row) => row.querySelector('[data-testid="pos-version-current"]')?.textContent ?? null,
      ),
    ).toEqual([null, 'орнатылған', null]);
    expect(rows.map((row) => row.querySelector('button')?.textContent ?? null)).toEqual([
      'Осы нұсқаны орнату',
      null,
      'Осы нұсқаны орнату',
    ]);
    fireEvent.click(rows[0].querySelector('button')!);
    await settle();
    expect(command.installUpdate).toHaveBeenCalledExactlyOnceWith('https://cdn.test/2.json');
    expect(JSON.parse(localStorage.getItem('vorn.pos.pos-updates.json.pending')!)).toMatchObject({
      fromBuild: 3,
      toBuild: 2,
      action: 'downgrade',
    });
    // A false answer installed nothing.
    expect(screen.getByTestId('pos-versions-notice').textContent).toBe('Орнату сәтсіз аяқталды');
  });

  it.each<[string, () => void, string]>([
    [
      'a queued sale',
      () =>
        localStorage.setItem(
          'vorn.pos.offline-queue',
          JSON.stringify([{ id: 's1', createdAt: 'x' }]),
        ),
      'Сначала дождитесь отправки офлайн-продаж: очередь не пуста',
    ],
    [
      'a refusal of the command',
      () =>
        command.installUpdate.mockImplementation(async () => {
          throw 'Could not fetch a valid release JSON from the remote';
        }),
      'Установка не удалась: Could not fetch a valid release JSON from the remote',
    ],
  ])('shows %s as its notice', async (_, arrange, notice) => {
    stubFetch(() => json(releases));
    arrange();
    render(<VersionsCard settings={edited({})} session={session} savedServerUrl={saved} />);
    await settle();
    fireEvent.click(screen.getAllByTestId('pos-version-install')[0]);
    await settle();
    expect(screen.getByTestId('pos-versions-notice').textContent).toBe(notice);
    expect(screen.getAllByTestId('pos-version-install')[0]).toHaveProperty('disabled', false);
  });

  it('shows an unreachable back office as up to date', async () => {
    stubFetch(() => new TypeError('Failed to fetch'));
    render(<VersionsCard settings={edited({})} session={session} savedServerUrl={saved} />);
    await settle();
    expect(screen.getByTestId('pos-versions-empty').textContent).toBe('Стоит последняя версия');
  });
});
