import { useRef, useState, type FormEvent } from 'react';
import { shellCopyFor } from '../i18n';
import { Alert, Button, cn, Field, TextInput } from '../kit';
import { describeDevice } from '../shell/device';
import type { PosSettings } from '../shell/settings';
import { isApiError } from '../api/errors';
import { shownRefusal } from './login';
import { pairRegister, type PosPairing } from '../api/pairing';

/** The decimal digits of the code as typed ("123 456" gives "123456"). */
export function codeDigits(code: string): string {
  return code.replace(/[^0-9]/g, '');
}

export interface PairingFormProps {
  settings: PosSettings;
  onPaired(pairing: PosPairing): void;
  /** Tighter rows, when the window shows a notice above the form. */
  compact?: boolean;
}

/** Binds the till to a point of sale with the six-digit code from the back office. */
export function PairingForm({ settings, onPaired, compact = false }: PairingFormProps) {
  const copy = shellCopyFor(settings.locale).pairing;
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  // A second submit while one is under way is ignored even before the re-render.
  const running = useRef(false);
  const digits = codeDigits(code);

  async function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (running.current) return;
    if (digits.length !== 6) {
      setError(copy.invalid);
      return;
    }
    running.current = true;
    setBusy(true);
    setError('');
    try {
      const device = await describeDevice(settings.deviceName);
      onPaired(await pairRegister(settings.serverUrl, digits, device));
    } catch (failure) {
      setError(isApiError(failure) ? (shownRefusal(failure) ?? copy.failed) : copy.offline);
    } finally {
      running.current = false;
      setBusy(false);
    }
  }

  return (
    <form
      data-testid="pos-pairing-form"
      className={cn('flex flex-col', compact ? 'gap-3' : 'gap-4')}
      onSubmit={submit}
    >
      <div className="text-center">
        <h1 className="text-lg font-semibold text-foreground">{copy.title}</h1>
        <p className="mt-1 text-sm text-muted-foreground">{copy.subtitle}</p>
      </div>
      <Field label={copy.code} hint={copy.codeHint} required size="lg" htmlFor="pos-pairing-code">
        <TextInput
          id="pos-pairing-code"
          data-testid="pos-pairing-code"
          size="lg"
          inputMode="numeric"
          autoComplete="off"
          // The form is the window's only task while the till is not paired.
          autoFocus
          maxLength={7}
          placeholder="123 456"
          required
          className="text-center font-mono text-lg tracking-[0.4em]"
          value={code}
          onChange={(event) => {
            setCode(event.target.value);
            setError('');
          }}
        />
      </Field>
      <div className="rounded-lg border border-layer-line p-3 text-sm text-muted-foreground">
        <p className="font-medium">{copy.whereTitle}</p>
        <p className="mt-1">{copy.whereText}</p>
      </div>
      {error && (
        <Alert tone="destructive" data-testid="pos-pairing-error" className="wrap-anywhere">
          {error}
        </Alert>
      )}
      <Button
        type="submit"
        size="lg"
        className="w-full"
        data-testid="pos-pairing-submit"
        loading={busy}
        disabled={busy || digits.length !== 6}
      >
        {busy ? copy.connecting : copy.submit}
      </Button>
    </form>
  );
}
