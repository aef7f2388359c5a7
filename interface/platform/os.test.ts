import { afterEach, describe, expect, it, vi } from 'vitest';

afterEach(() => {
  delete window.__shell__;
  delete window.__shell_os__;
});

function fakeShell(answers: Record<string, unknown>) {
  const invoke = vi.fn(async (cmd: string) => {
    if (cmd in answers) return answers[cmd];
    throw `Command ${cmd} not found`;
  });
  window.__shell__ = { label: 'login', invoke, listen: () => () => {} };
  return invoke;
}

describe('os and app page modules', () => {
  it('read platform and architecture without a request, host name and version with one', async () => {
    const invoke = fakeShell({ 'plugin:os|hostname': 'till-1', 'plugin:app|version': '0.1.1' });
    Object.defineProperty(window, '__shell_os__', {
      value: { platform: 'linux', arch: 'x86_64' },
      configurable: true,
    });
    const os = await import('./os');
    const app = await import('./app');
    expect([os.platform(), os.arch()]).toEqual(['linux', 'x86_64']);
    expect(invoke).not.toHaveBeenCalled();
    expect(await os.hostname()).toBe('till-1');
    expect(await app.getVersion()).toBe('0.1.1');
  });

  it('pass a host name of null and a refusal through unchanged', async () => {
    fakeShell({ 'plugin:os|hostname': null });
    const os = await import('./os');
    const app = await import('./app');
    expect(await os.hostname()).toBeNull();
    await expect(app.getVersion()).rejects.toBe('Command plugin:app|version not found');
  });
});
