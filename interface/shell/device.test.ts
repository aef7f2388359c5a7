import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, removeFakeShell } from './fakeShell';

type DeviceModule = typeof import('./device');
let describeDevice: DeviceModule['describeDevice'];
let readPlatformInfo: DeviceModule['readPlatformInfo'];

// Stores are opened once per page: every test is a fresh page.
beforeEach(async () => {
  vi.resetModules();
  ({ describeDevice, readPlatformInfo } = await import('./device'));
});

const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const idItem = 'vorn.pos.pos-device.json.id';

afterEach(() => {
  removeFakeShell();
  localStorage.clear();
});

describe('the device identifier', () => {
  it('is made once and kept', async () => {
    const first = await describeDevice();
    expect(first.id).toMatch(uuid);
    expect(JSON.parse(localStorage.getItem(idItem)!)).toBe(first.id);
    expect((await describeDevice('Касса 2')).id).toBe(first.id);
  });

  it.each([
    ['an empty text', '""'],
    ['JSON null', 'null'],
    ['unreadable text', 'not json'],
  ])('replaces %s with a new one', async (_, stored) => {
    localStorage.setItem(idItem, stored);
    const { id } = await describeDevice();
    expect(id).toMatch(uuid);
    expect(JSON.parse(localStorage.getItem(idItem)!)).toBe(id);
  });

  it('is one identifier for two overlapping first calls', async () => {
    const [a, b] = await Promise.all([describeDevice(), describeDevice()]);
    expect(b.id).toBe(a.id);
    expect(JSON.parse(localStorage.getItem(idItem)!)).toBe(a.id);
  });

  it('is read again after a failed call', async () => {
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementationOnce(() => {
      throw new DOMException('Quota exceeded', 'QuotaExceededError');
    });
    await expect(describeDevice()).rejects.toThrow('Quota exceeded');
    const { id } = await describeDevice();
    expect(JSON.parse(localStorage.getItem(idItem)!)).toBe(id);
    setItem.mockRestore();
  });
});

describe('in a browser', () => {
  it('describes a development machine without asking anything', async () => {
    localStorage.setItem(idItem, '"3b241101-e2bb-4255-8caf-4136c566a962"');
    expect(await describeDevice('  Касса у окна  ')).toEqual({
      id: '3b241101-e2bb-4255-8caf-4136c566a962',
      name: 'Касса у окна',
      platform: 'linux',
      arch: 'x86_64',
      model: null,
      appVersion: '0.0.0-dev',
      buildNumber: 3,
    });
    expect((await describeDevice()).name).toBe('Касса');
  });
});

describe('inside the shell', () => {
  it('sends its members in order, asking the host name before the version', async () => {
    const shell = installFakeShell({}, { platform: 'windows', arch: 'x86_64' });
    const device = await describeDevice('');
    expect(Object.keys(device)).toEqual([
      'id',
      'name',
      'platform',
      'arch',
      'model',
      'appVersion',
      'buildNumber',
    ]);
    expect(device).toMatchObject({ name: 'till-host', platform: 'windows', appVersion: '0.1.1' });
    expect(shell.files.get('pos-device.json')?.get('id')).toBe(device.id);
    const asked = shell.invoke.mock.calls
      .map(([cmd]) => cmd)
      .filter((cmd) => !cmd.startsWith('plugin:store'));
    expect(asked).toEqual(['plugin:os|hostname', 'plugin:app|version']);
  });

  it.each([
    { deviceName: ' Касса 1 ', hostname: 'till-host', name: 'Касса 1' },
    { deviceName: '   ', hostname: 'till-host', name: 'till-host' },
    { deviceName: undefined, hostname: 'till-host', name: 'till-host' },
    { deviceName: null, hostname: null, name: 'Касса' },
    { deviceName: '', hostname: '', name: 'Касса' },
  ])(
    'names itself $name with the setting $deviceName and the host $hostname',
    async ({ deviceName, hostname, name }) => {
      installFakeShell({ 'plugin:os|hostname': () => hostname });
      expect((await describeDevice(deviceName)).name).toBe(name);
    },
  );

  it.each([
    ['windows', 'windows'],
    ['android', 'android'],
    ['macos', 'macos'],
    ['linux', 'linux'],
    ['ios', 'linux'],
    ['Windows', 'linux'],
  ])('reports the platform %s as %s and the architecture unchanged', async (platform, reported) => {
    installFakeShell({}, { platform, arch: 'aarch64' });
    expect(await readPlatformInfo()).toEqual({
      hostname: 'till-host',
      platform: reported,
      arch: 'aarch64',
      version: '0.1.1',
    });
  });

  it.each(['plugin:os|hostname', 'plugin:app|version', 'plugin:store|get'])(
    'fails when %s fails',
    async (cmd) => {
      installFakeShell({
        [cmd]: () => {
          throw 'refused';
        },
      });
      await expect(describeDevice()).rejects.toBe('refused');
    },
  );
});
