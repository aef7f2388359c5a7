// What the update tests trust: a test certificate authority with a server
// certificate for localhost and 127.0.0.1, release signing keys, and the
// stand-in setup program they sign.
import { execFile } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { programPath } from './harness';

const run = promisify(execFile);

/** The stand-in setup program of the updater's tests: it records its arguments. */
export const setupProgram = resolve(
  dirname(programPath),
  '../../platform/plugins/updater/updater_test_installer',
);

/** A certificate authority in `dir` and a server certificate it signed; the files' paths. */
export async function makeAuthority(
  dir: string,
): Promise<{ ca: string; cert: string; key: string }> {
  const p = (name: string) => join(dir, name);
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  // prettier-ignore
  await run('openssl', [
    'req', '-x509', '-new', ...ec, '-keyout', p('ca.key'), '-out', p('ca.pem'), '-days', '2',
    '-subj', '/CN=Desktop Test CA', '-addext', 'basicConstraints=critical,CA:TRUE',
    '-addext', 'keyUsage=critical,keyCertSign,cRLSign',
  ]);
  // prettier-ignore
  await run('openssl', [
    'req', '-new', ...ec, '-keyout', p('server.key'), '-out', p('server.csr'), '-subj', '/CN=localhost',
  ]);
  writeFileSync(
    p('server.ext'),
    'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n',
  );
  // prettier-ignore
  await run('openssl', [
    'x509', '-req', '-in', p('server.csr'), '-CA', p('ca.pem'), '-CAkey', p('ca.key'),
    '-CAcreateserial', '-out', p('server.pem'), '-days', '2', '-extfile', p('server.ext'),
  ]);
  return { ca: p('ca.pem'), cert: p('server.pem'), key: p('server.key') };
}

/** A signing key pair in `dir`: the secret key's path and the public key as the program is given it. */
export async function makeKey(
  dir: string,
  name: string,
): Promise<{ secret: string; pubkey: string }> {
  const secret = join(dir, `${name}.key`);
  const pub = join(dir, `${name}.pub`);
  await run('minisign', ['-G', '-W', '-f', '-p', pub, '-s', secret]);
  return { secret, pubkey: readFileSync(pub).toString('base64') };
}

/**
 * The signature of `file` by `secret` as the release `version` carries it (its
 * trusted comment is "vorn-pos <version>"); written in `dir`.
 */
export async function signature(
  secret: string,
  file: string,
  dir: string,
  version: string,
): Promise<string> {
  const out = join(dir, `${basename(file)}.${Date.now()}.${version}.minisig`);
  await run('minisign', ['-S', '-s', secret, '-m', file, '-x', out, '-t', `vorn-pos ${version}`]);
  return readFileSync(out).toString('base64');
}
