// Round trips between the page and the native side, measured inside the real
// program (its automation build): a command that does nothing but answer, a
// store read, an HTTP GET through the shell's HTTP client against the web
// view's own fetch of the same local server, and a POST through the shell's
// HTTP client.
import { createServer } from 'node:http';
import { startProgram } from '../../tests/desktop/harness';

const calls = Number(process.env.CALLS ?? 1000);

interface Timing {
  median: number;
  p99: number;
}

function summary(samples: number[]): Timing {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: at(0.5), p99: at(0.99) };
}

const show = (name: string, t: Timing) =>
  console.log(`${name.padEnd(34)} median ${t.median.toFixed(3)} ms   p99 ${t.p99.toFixed(3)} ms`);

// The web view's clock ticks in whole milliseconds, so calls are timed in
// batches of ten: each sample is the mean of one batch.
const batch = 10;

// Calls made and not timed before each measurement: the first ones overlap
// the window's own start (its first screen, its store reads) and the
// compiling of the loop, which showed as the whole of the tail.
const warmUp = 100;

// Runs `body` `calls` times in the page and answers the samples in milliseconds.
const loop = (setup: string, body: string) => `
  const done = arguments[arguments.length - 1];
  (async () => {
    ${setup}
    for (let i = 0; i < ${warmUp}; i += 1) {
      ${body}
    }
    const samples = [];
    for (let b = 0; b < ${calls} / ${batch}; b += 1) {
      const start = performance.now();
      for (let i = 0; i < ${batch}; i += 1) {
        ${body}
      }
      samples.push((performance.now() - start) / ${batch});
    }
    return samples;
  })().then(done, (error) => done({ error: String(error) }));`;

async function main() {
  const body = 'x'.repeat(2048);
  const server = createServer((_, response) => {
    response.writeHead(200, { 'content-type': 'text/plain' });
    response.end(body);
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address() as { port: number };
  const url = `http://127.0.0.1:${port}/data`;

  // The server may be framed in the program's page (test build only), where
  // the web view's own fetch runs for the comparison.
  const program = await startProgram({
    env: { POS_TEST_FRAME_SOURCE: `http://127.0.0.1:${port}` },
  });
  try {
    const run = async (script: string) => {
      const samples = await program.driver.executeAsyncScript<number[] | { error: string }>(script);
      if (!Array.isArray(samples)) throw new Error(samples.error);
      return summary(samples);
    };
    await program.driver.manage().setTimeouts({ script: 600_000 });
    console.log(
      `${calls} calls each in the login window, timed in batches of ${batch}, after ${warmUp} untimed ones`,
    );
    show(
      'command (plugin:app|version)',
      await run(loop('', "await window.__shell__.invoke('plugin:app|version');")),
    );
    show(
      'plugin:store|get',
      await run(
        loop(
          `const rid = await window.__shell__.invoke('plugin:store|load', { path: 'bench.json', options: { autoSave: 200 } });
           await window.__shell__.invoke('plugin:store|set', { rid, key: 'k', value: { a: 1 } });`,
          "await window.__shell__.invoke('plugin:store|get', { rid, key: 'k' });",
        ),
      ),
    );
    const shellFetch = await run(
      loop(
        '',
        `const rid = await window.__shell__.invoke('plugin:http|fetch', { method: 'GET', url: '${url}', headers: [], body: null });
         const response = await window.__shell__.invoke('plugin:http|fetch_send', { rid });
         while ((await window.__shell__.invoke('plugin:http|fetch_read_body', { rid: response.rid })) !== null) {}`,
      ),
    );
    show('GET through the HTTP client', shellFetch);
    // A POST with a small JSON body, as the back-office client sends a sale.
    const postBody = Buffer.from(JSON.stringify({ items: [{ id: 'p-1', quantity: 1 }], total: 5000 })).toString(
      'base64',
    );
    show(
      'POST through the HTTP client',
      await run(
        loop(
          '',
          `const rid = await window.__shell__.invoke('plugin:http|fetch', { method: 'POST', url: '${url}', headers: [['content-type', 'application/json']], body: '${postBody}' });
           const response = await window.__shell__.invoke('plugin:http|fetch_send', { rid });
           while ((await window.__shell__.invoke('plugin:http|fetch_read_body', { rid: response.rid })) !== null) {}`,
        ),
      ),
    );

    // The web view's own fetch, from a frame of the server itself inside the
    // program's page (the page may not reach other origins under its policy,
    // and the window never leaves it).
    await program.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const frame = document.createElement('iframe');
       frame.id = 'server';
       frame.onload = () => done();
       frame.src = arguments[0];
       document.body.append(frame);`,
      `http://127.0.0.1:${port}/`,
    );
    await program.driver.switchTo().frame(await program.driver.findElement({ id: 'server' }));
    const ownFetch = await run(loop('', `await (await fetch('${url}')).text();`));
    show("GET through the web view's fetch", ownFetch);
    console.log(
      `HTTP client / web view fetch: median ${(shellFetch.median / ownFetch.median).toFixed(2)}x, ` +
        `p99 ${(shellFetch.p99 / ownFetch.p99).toFixed(2)}x`,
    );
  } finally {
    await program.stop();
    server.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
