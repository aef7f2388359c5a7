import { afterEach, describe, expect, it } from 'vitest';
import { announceFirstScreen } from './firstScreen';
import { installFakeShell } from './fakeShell';

describe('announceFirstScreen', () => {
  afterEach(() => {
    delete (window as { __shell__?: unknown }).__shell__;
    document.body.replaceChildren();
  });

  it('tells the shell once, when the first element is drawn into the root', async () => {
    const shell = installFakeShell({ 'plugin:app|page_ready': () => null });
    const root = document.createElement('div');
    document.body.append(root);

    announceFirstScreen(root);
    root.append(document.createTextNode('not yet a screen'));
    await new Promise((done) => setTimeout(done, 0));
    expect(shell.calls('plugin:app|page_ready')).toEqual([]);

    root.append(document.createElement('main'));
    root.append(document.createElement('aside'));
    await new Promise((done) => setTimeout(done, 0));
    // No canvas in this document: the background is left to the shell.
    expect(shell.calls('plugin:app|page_ready')).toEqual([{ background: '' }]);
  });
});
