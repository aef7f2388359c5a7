import { createServer, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startProgram, type Program } from './harness';

/**
 * The page's fetch of the http plugin (the module the back-office client
 * loads inside the program), run in the program's own web view against a
 * server in this process.
 */

const BIG = 50 * 1024 * 1024;

// Printable text that is not all alike, so a lost, repeated or moved piece shows.
function bigText(size: number): Buffer {
  const bytes = Buffer.allocUnsafe(size);
  for (let i = 0; i < size; i++) bytes[i] = 33 + ((i * 7919 + Math.floor(i / 251)) % 94);
  return bytes;
}

function checksum(text: string | Buffer): number {
  let sum = 0;
  for (let i = 0; i < text.length; i++) {
    const code = typeof text === 'string' ? text.charCodeAt(i) : text[i];
    sum = (Math.imul(sum, 31) + code) >>> 0;
  }
  return sum;
}

interface Outcome {
  ok?: { status: number; length: number; sum: number };
  err?: string;
}

/** Fetches `url` through the page's fetch of the http plugin and reads the body as text. */
async function fetchInPage(program: Program, url: string): Promise<Outcome> {
  return program.driver.executeAsyncScript(
    `const [url, done] = arguments;
     (async () => {
       // The module as the page's scripts name it: the page's own script, or
       // a chunk it reads.
       const find = async (script, depth) => {
         const source = await (await fetch(script)).text();
         const found = /["'\`]\\.\\/(http-[\\w-]+\\.js)["'\`]/.exec(source);
         if (found) return new URL(found[1], script).href;
         if (depth === 0) return null;
         for (const [, chunk] of source.matchAll(/["'\`]\\.\\/([\\w-]+\\.js)["'\`]/g)) {
           const inner = await find(new URL(chunk, script).href, depth - 1);
           if (inner) return inner;
         }
         return null;
       };
       const http = await import(await find(document.querySelector('script[type="module"][src]').src, 3));
       // Garbage meanwhile, so that the collector runs while the body is read.
       let keep = [];
       const churn = setInterval(() => {
         keep = Array.from({ length: 200000 }, (_, i) => ({ i }));
       }, 20);
       try {
         const response = await http.fetch(url);
         const text = await response.text();
         let sum = 0;
         for (let i = 0; i < text.length; i++) sum = (Math.imul(sum, 31) + text.charCodeAt(i)) >>> 0;
         return { ok: { status: response.status, length: text.length, sum } };
       } finally {
         clearInterval(churn);
         keep = null;
       }
     })().then(done, (error) => done({ err: String(error) }));`,
    url,
  );
}

describe('the page fetch of the http plugin inside the program', () => {
  let program: Program;
  let server: Server;
  let base: string;
  const big = bigText(BIG);

  beforeAll(async () => {
    server = createServer((request, response: ServerResponse) => {
      if (request.url === '/big') {
        response.writeHead(200, { 'content-type': 'text/plain', 'content-length': BIG });
        response.end(big);
      } else if (request.url === '/cut-short') {
        // 22 of the 1000 bytes promised, a pause, and the connection goes.
        response.writeHead(200, { 'content-type': 'text/plain', 'content-length': 1000 });
        response.write('the first 22 bytes ...');
        setTimeout(() => response.destroy(), 3000);
      } else {
        response.writeHead(404).end();
      }
    });
    await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
    base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
    program = await startProgram();
    await program.driver.manage().setTimeouts({ script: 120_000 });
  });

  afterAll(async () => {
    await program?.stop();
    server?.closeAllConnections();
    await new Promise((done) => server?.close(done));
  });

  it('reads a 50 MB answer whole', async () => {
    const outcome = await fetchInPage(program, `${base}/big`);
    expect(outcome).toEqual({ ok: { status: 200, length: BIG, sum: checksum(big) } });
  });

  it('fails an answer that ends early instead of reading it as whole', async () => {
    const outcome = await fetchInPage(program, `${base}/cut-short`);
    expect(outcome.ok).toBeUndefined();
    expect(outcome.err).toMatch(/^TypeError: /);
  });
});
