import { useEffect, useRef, useState, type ReactNode } from 'react';
import type { PosSession } from '../api/session';
import { shellCopyFor, supportedLocales } from '../i18n';
import {
  Alert,
  Button,
  Card,
  CardBody,
  CardHeader,
  CardTitle,
  Field,
  localeNativeNames,
  SelectInput,
  TextInput,
  type AlertTone,
} from '../kit';
import { buildTestTicket } from '../printing/testTicket';
import {
  closeCurrentWindow,
  listSerialPorts,
  printEscposSerial,
  printEscposTcp,
} from '../shell/commands';
import { describeDevice } from '../shell/device';
import type { LauncherState } from '../shell/launcher';
import { isLocale } from '../shell/locale';
import { saveSettings, type PosSettings, type PrinterSetting } from '../shell/settings';
import { applyTheme, isThemeMode, readTheme, themeModes, type ThemeMode } from '../shell/theme';
import { VersionsCard } from '../updates/VersionsCard';
import {
  baudRates,
  failureText,
  freshPrinter,
  isPrinterKind,
  lockMinutesFromField,
  paperWidths,
  printerKinds,
  printerPortFromField,
  serverUrlFromField,
  widthFromField,
} from './settingsForm';

interface StatusMessage {
  tone: AlertTone;
  text: string;
}

/** Only the names of the answer that are texts: the list comes from outside the page. */
function portNames(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((name) => typeof name === 'string') : [];
}

function SettingsCard({ title, children }: { title: string; children: ReactNode }) {
  return (
    <Card>
      <CardHeader>
        <CardTitle>{title}</CardTitle>
      </CardHeader>
      <CardBody className="gap-4 p-4">{children}</CardBody>
    </Card>
  );
}

export interface SettingsWindowProps {
  /** The window's settings and session, loaded by the root. */
  launcher: LauncherState<PosSession>;
}

/**
 * The settings window: edits a copy of the till's settings and the colour
 * theme, writes them only on Save, and prints the test ticket with the
 * printer as it is on screen, saved or not.
 */
export function SettingsWindow({ launcher }: SettingsWindowProps) {
  const { ready, settings, session } = launcher;
  const [edited, setEdited] = useState<PosSettings | null>(() => (ready ? settings : null));
  const [theme, setTheme] = useState<ThemeMode>(() => (ready ? readTheme() : 'auto'));
  const [deviceId, setDeviceId] = useState('');
  const [ports, setPorts] = useState<string[]>([]);
  const [status, setStatus] = useState<StatusMessage | null>(null);
  const [busy, setBusy] = useState(false);
  // A second press while Save or a test print runs is ignored even before the re-render.
  const working = useRef(false);

  if (ready && edited === null) {
    setEdited(settings);
    setTheme(readTheme());
  }

  const loadedDeviceName = settings.deviceName;
  useEffect(() => {
    if (!ready) return;
    let current = true;
    describeDevice(loadedDeviceName).then(
      (device) => {
        if (current) setDeviceId(device.id);
      },
      // The identifier stays empty.
      () => {},
    );
    listSerialPorts().then(
      (names) => {
        if (current) setPorts(portNames(names));
      },
      () => {
        if (current) setPorts([]);
      },
    );
    return () => {
      current = false;
    };
  }, [ready, loadedDeviceName]);

  if (!ready || edited === null) return null;

  const copy = shellCopyFor(edited.locale).settings;
  const printer = edited.printer;

  /** Every edit through the form's fields clears the message. */
  const edit = (patch: Partial<PosSettings>) => {
    setEdited((current) => (current ? { ...current, ...patch } : current));
    setStatus(null);
  };
  const editPrinter = (patch: Partial<PrinterSetting>) => {
    setEdited((current) =>
      current
        ? { ...current, printer: { ...current.printer, ...patch } as PrinterSetting }
        : current,
    );
    setStatus(null);
  };

  async function run(step: () => Promise<StatusMessage>, clearFirst: boolean) {
    if (working.current) return;
    working.current = true;
    setBusy(true);
    if (clearFirst) setStatus(null);
    try {
      setStatus(await step());
    } finally {
      working.current = false;
      setBusy(false);
    }
  }

  const save = () =>
    run(async () => {
      try {
        await saveSettings(edited);
      } catch (failure) {
        // What the window showed before (a success among it) no longer holds.
        return { tone: 'destructive', text: `${copy.saveFailed}: ${failureText(failure)}` };
      }
      applyTheme(theme);
      return { tone: 'success', text: copy.saved };
    }, false);

  const testPrint = () =>
    run(async () => {
      try {
        const bytes = buildTestTicket(edited.deviceName);
        if (printer.kind === 'tcp') await printEscposTcp(printer.host, printer.port, bytes);
        else if (printer.kind === 'serial')
          await printEscposSerial(printer.port, printer.baudRate, bytes);
        else throw copy.printerNone;
        return { tone: 'success', text: copy.testPrintOk };
      } catch (failure) {
        return { tone: 'destructive', text: `${copy.testPrintFailed}: ${failureText(failure)}` };
      }
    }, true);

  const serialPortListed = printer.kind === 'serial' && ports.includes(printer.port);

  return (
    <main data-testid="pos-settings-screen" className="bg-background min-h-screen p-6">
      <div className="mx-auto flex w-full max-w-2xl flex-col gap-4">
        <h1 data-testid="pos-settings-title" className="text-foreground text-2xl font-semibold">
          {copy.title}
        </h1>

        <SettingsCard title={copy.device}>
          <Field label={copy.deviceName} htmlFor="pos-settings-device-name">
            <TextInput
              id="pos-settings-device-name"
              value={edited.deviceName}
              onChange={(event) => edit({ deviceName: event.target.value })}
            />
          </Field>
          <p
            data-testid="pos-settings-device-id"
            className="text-muted-foreground text-xs break-all"
          >
            {copy.deviceId}: {deviceId}
          </p>
        </SettingsCard>

        <SettingsCard title={copy.printer}>
          <Field label={copy.printerKind} htmlFor="pos-settings-printer-kind">
            <SelectInput
              id="pos-settings-printer-kind"
              value={printer.kind}
              onChange={(event) => {
                if (isPrinterKind(event.target.value))
                  edit({ printer: freshPrinter(event.target.value, ports) });
              }}
            >
              {printerKinds.map((kind) => (
                <option key={kind} value={kind}>
                  {
                    {
                      none: copy.printerNone,
                      tcp: copy.printerTcp,
                      serial: copy.printerSerial,
                    }[kind]
                  }
                </option>
              ))}
            </SelectInput>
          </Field>

          {printer.kind === 'tcp' && (
            <div className="grid gap-4 sm:grid-cols-3">
              <Field label={copy.host} htmlFor="pos-settings-host" className="sm:col-span-2">
                <TextInput
                  id="pos-settings-host"
                  placeholder="192.168.1.50"
                  value={printer.host ?? ''}
                  onChange={(event) => editPrinter({ host: event.target.value })}
                />
              </Field>
              <Field label={copy.port} htmlFor="pos-settings-port">
                <TextInput
                  id="pos-settings-port"
                  type="number"
                  className="dark:scheme-dark"
                  value={String(printer.port ?? '')}
                  onChange={(event) =>
                    editPrinter({ port: printerPortFromField(event.target.value) })
                  }
                />
              </Field>
            </div>
          )}

          {printer.kind === 'serial' && (
            <div className="grid gap-4 sm:grid-cols-2">
              <Field label={copy.serialPort} htmlFor="pos-settings-serial-port">
                {ports.length > 0 ? (
                  <SelectInput
                    id="pos-settings-serial-port"
                    // A stored port that is not listed stays in the record; the
                    // list cannot show it, so it shows none rather than another.
                    value={serialPortListed ? printer.port : ''}
                    onChange={(event) => editPrinter({ port: event.target.value })}
                  >
                    {!serialPortListed && <option value="" disabled hidden />}
                    {ports.map((name) => (
                      <option key={name} value={name}>
                        {name}
                      </option>
                    ))}
                  </SelectInput>
                ) : (
                  <TextInput
                    id="pos-settings-serial-port"
                    placeholder="COM3"
                    value={printer.port ?? ''}
                    onChange={(event) => editPrinter({ port: event.target.value })}
                  />
                )}
              </Field>
              <Field label={copy.baudRate} htmlFor="pos-settings-baud-rate">
                <SelectInput
                  id="pos-settings-baud-rate"
                  value={String(printer.baudRate)}
                  onChange={(event) => editPrinter({ baudRate: Number(event.target.value) })}
                >
                  {baudRates.map((rate) => (
                    <option key={rate} value={rate}>
                      {rate}
                    </option>
                  ))}
                </SelectInput>
              </Field>
            </div>
          )}

          {printer.kind !== 'none' && (
            <Field label={copy.width} htmlFor="pos-settings-width">
              <SelectInput
                id="pos-settings-width"
                value={String(printer.width)}
                onChange={(event) => editPrinter({ width: widthFromField(event.target.value) })}
              >
                {paperWidths.map((width) => (
                  <option key={width} value={width}>
                    {width} mm
                  </option>
                ))}
              </SelectInput>
            </Field>
          )}

          <div>
            <Button
              variant="secondary"
              data-testid="pos-settings-test-print"
              disabled={busy || printer.kind === 'none'}
              onClick={() => void testPrint()}
            >
              {copy.testPrint}
            </Button>
          </div>
        </SettingsCard>

        <SettingsCard title={copy.lock}>
          <Field label={copy.lockMinutes} htmlFor="pos-settings-lock">
            <TextInput
              id="pos-settings-lock"
              type="number"
              className="dark:scheme-dark"
              min={1}
              max={480}
              value={String(edited.idleLockMinutes)}
              onChange={(event) =>
                edit({ idleLockMinutes: lockMinutesFromField(event.target.value) })
              }
            />
          </Field>
        </SettingsCard>

        <SettingsCard title={copy.language}>
          <div className="grid gap-4 sm:grid-cols-2">
            <Field label={copy.language} htmlFor="pos-settings-locale">
              <SelectInput
                id="pos-settings-locale"
                value={edited.locale}
                onChange={(event) => {
                  if (isLocale(event.target.value)) edit({ locale: event.target.value });
                }}
              >
                {supportedLocales.map((locale) => (
                  <option key={locale} value={locale}>
                    {localeNativeNames[locale]}
                  </option>
                ))}
              </SelectInput>
            </Field>
            <Field label={copy.theme} htmlFor="pos-settings-theme">
              <SelectInput
                id="pos-settings-theme"
                value={theme}
                onChange={(event) => {
                  if (isThemeMode(event.target.value)) setTheme(event.target.value);
                }}
              >
                {themeModes.map((mode) => (
                  <option key={mode} value={mode}>
                    {
                      {
                        light: copy.themeLight,
                        dark: copy.themeDark,
                        auto: copy.themeAuto,
                      }[mode]
                    }
                  </option>
                ))}
              </SelectInput>
            </Field>
          </div>
        </SettingsCard>

        <SettingsCard title={copy.server}>
          <Field label={copy.serverUrl} hint={copy.serverHint} htmlFor="pos-settings-server">
            <TextInput
              id="pos-settings-server"
              value={edited.serverUrl}
              onChange={(event) => edit({ serverUrl: serverUrlFromField(event.target.value) })}
            />
          </Field>
        </SettingsCard>

        {session && (
          <VersionsCard settings={edited} session={session} savedServerUrl={settings.serverUrl} />
        )}

        {status && (
          <Alert tone={status.tone} data-testid="pos-settings-status">
            {status.text}
          </Alert>
        )}

        <div className="flex gap-3">
          <Button
            size="lg"
            className="flex-1"
            data-testid="pos-settings-save"
            loading={busy}
            onClick={() => void save()}
          >
            {copy.save}
          </Button>
          <Button
            size="lg"
            variant="secondary"
            className="flex-1"
            data-testid="pos-settings-close"
            onClick={() => void closeCurrentWindow().catch(() => {})}
          >
            {copy.close}
          </Button>
        </div>
      </div>
    </main>
  );
}
