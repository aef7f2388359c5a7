import { afterEach, describe, expect, it } from 'vitest';
import { startProgram, type Program } from './harness';

describe('the stylesheet in the real web view', () => {
  let program: Program | undefined;
  afterEach(async () => {
    await program?.stop();
    program = undefined;
  });

  it('draws Kazakh text and the tenge sign in the embedded Noto Sans, in the brand colours', async () => {
    program = await startProgram();
    const seen = await program.driver.executeAsyncScript<{
      loaded: string[];
      family: string;
      background: string;
      primary: string;
    }>(
      `const done = arguments[0];
       const text = document.createElement('p');
       text.textContent = 'Қазақстан, Касса: 1 500 ₸';
       text.style.color = 'var(--primary)';
       document.body.append(text);
       document.fonts.load('400 16px "Noto Sans"', text.textContent).then(() => done({
         loaded: [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.unicodeRange),
         family: getComputedStyle(text).fontFamily,
         background: getComputedStyle(document.body).backgroundColor,
         primary: getComputedStyle(text).color,
       }), (error) => done({ loaded: [String(error)] }));`,
    );
    expect(seen.family.startsWith('"Noto Sans"')).toBe(true);
    // Basic Cyrillic, the Kazakh letters and the tenge sign, and Latin digits.
    expect(seen.loaded).toHaveLength(4);
    expect(seen.background).toBe('rgb(255, 255, 255)');
    expect(seen.primary).toBe('rgb(177, 18, 58)');
  });
});
