import { startBackoffice } from './server';

/**
 * npm run backoffice -- [--port 0] [--host 127.0.0.1] [--seed demo]
 *
 * Starts the stand-in back office, prints where it listens and what the demo needs, and runs
 * until interrupted. A QR payment started here stays waiting until the control's "paid" call
 * (the line the demo prints) says the customer paid: nobody pays it behind the person's back.
 */
function option(name: string, fallback: string): string {
  const args = process.argv.slice(2);
  const index = args.indexOf(`--${name}`);
  if (index >= 0 && index + 1 < args.length) return args[index + 1];
  const inline = args.find((arg) => arg.startsWith(`--${name}=`));
  return inline ? inline.slice(name.length + 3) : fallback;
}

const port = Number(option('port', '0'));
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  console.error(`back office: bad --port "${option('port', '0')}"`);
  process.exit(2);
}

try {
  const backoffice = await startBackoffice({
    port,
    host: option('host', '127.0.0.1'),
    seed: option('seed', 'demo'),
    providerPaidAfterPolls: null,
  });
  const info = backoffice.seedInfo();
  const lines = [`base url: ${backoffice.baseUrl}`, `control: ${backoffice.origin}/__control/`];
  if (info.pairingCode) lines.push(`pairing code: ${info.pairingCode}`);
  if (info.cashier.phone) {
    lines.push(
      `cashier phone: ${info.cashier.phone}`,
      `cashier password: ${info.cashier.password}`,
    );
  }
  console.log(lines.join('\n'));

  const stop = () => {
    void backoffice.close().then(() => process.exit(0));
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
} catch (error) {
  console.error(`back office: ${error instanceof Error ? error.message : String(error)}`);
  process.exit(1);
}
