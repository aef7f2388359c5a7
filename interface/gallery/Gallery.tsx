import { Plus, Printer, Settings } from 'lucide-react';
import { useCallback, useState, type ReactNode } from 'react';
import { setUiLocale, supportedLocales, type Locale } from '../i18n';
import {
  Alert,
  Avatar,
  BrandLogo,
  Button,
  Card,
  CardBody,
  CardHeader,
  CardTitle,
  Dropdown,
  DropdownItem,
  Field,
  Keypad,
  PasswordInput,
  PhoneInput,
  SelectInput,
  Sheet,
  Spinner,
  TextInput,
  WaitNote,
  localeNativeNames,
  localeShortLabels,
  sheetInputClass,
  sheetPrimaryButtonClass,
  sheetSecondaryButtonClass,
  type AlertTone,
  type ButtonVariant,
  type ControlSize,
} from '../kit';
import { applyTheme, readTheme, type ThemeMode } from '../shell/theme';

const variants: ButtonVariant[] = [
  'primary',
  'primary-outline',
  'secondary',
  'dark',
  'ghost',
  'soft',
  'destructive',
  'destructive-outline',
  'link',
];
const sizes: ControlSize[] = ['sm', 'md', 'lg'];
const tones: AlertTone[] = ['info', 'success', 'warning', 'destructive'];

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <Card>
      <CardHeader>
        <CardTitle>{title}</CardTitle>
      </CardHeader>
      <CardBody>{children}</CardBody>
    </Card>
  );
}

/** Every control of the kit, for a look in both themes; reachable only in development. */
export function Gallery() {
  const [theme, setTheme] = useState<ThemeMode>(readTheme);
  const [locale, setLocale] = useState<Locale>('ru');
  const [password, setPassword] = useState('');
  const [phone, setPhone] = useState('7011234567');
  const [picked, setPicked] = useState<string[]>([]);
  const [amount, setAmount] = useState('0');
  const [sheetOpen, setSheetOpen] = useState(false);
  const closeSheet = useCallback(() => setSheetOpen(false), []);

  const chooseTheme = (mode: ThemeMode) => {
    applyTheme(mode);
    setTheme(mode);
  };
  const chooseLocale = (next: Locale) => {
    setUiLocale(next);
    setLocale(next);
  };
  const pick = (entry: string) => setPicked((list) => [...list, entry]);

  return (
    <main className="mx-auto flex max-w-6xl flex-col gap-6 p-6">
      <header className="flex flex-wrap items-center justify-between gap-4">
        <div className="flex items-center gap-4">
          <BrandLogo />
          <h1 className="text-lg font-semibold">Kit gallery</h1>
        </div>
        <div className="flex items-center gap-2">
          {(['light', 'dark'] as const).map((mode) => (
            <Button
              key={mode}
              size="sm"
              variant={theme === mode ? 'primary' : 'secondary'}
              data-testid={`gallery-theme-${mode}`}
              onClick={() => chooseTheme(mode)}
            >
              {mode}
            </Button>
          ))}
          <SelectInput
            size="sm"
            className="w-32"
            aria-label="language"
            value={locale}
            onChange={(event) => chooseLocale(event.target.value as Locale)}
          >
            {supportedLocales.map((option) => (
              <option key={option} value={option}>
                {localeNativeNames[option]}
              </option>
            ))}
          </SelectInput>
        </div>
      </header>

      <div data-testid="gallery-grid" className="grid grid-cols-1 gap-6 lg:grid-cols-2">
        <Section title="Button">
          {sizes.map((size) => (
            <div key={size} className="flex flex-wrap items-center gap-2">
              {variants.map((variant) => (
                <Button key={variant} variant={variant} size={size}>
                  {variant}
                </Button>
              ))}
            </div>
          ))}
          <div className="flex flex-wrap items-center gap-2">
            <Button loading>Оплатить</Button>
            <Button variant="secondary" loading size="lg">
              Сохранить
            </Button>
            <Button disabled>disabled</Button>
            {sizes.map((size) => (
              <Button key={size} size={size} iconOnly variant="secondary" aria-label="settings">
                <Settings className="size-4" />
              </Button>
            ))}
            <Button size="sm" variant="soft">
              <Printer className="size-3.5" /> Печать
            </Button>
          </div>
        </Section>

        <Section title="Spinner, WaitNote, Avatar">
          <div className="flex items-center gap-4">
            {sizes.map((size) => (
              <Spinner key={size} size={size} />
            ))}
          </div>
          <WaitNote text="Продажа отправляется на сервер, ждём ответа…" />
          <div className="flex flex-wrap items-center gap-3">
            {['Айгерім', 'Ерлан', 'Дана', 'Мария', 'Тимур', 'Алия', 'Олжас', 'Сауле', ''].map(
              (name) => (
                <Avatar key={name} name={name} size="md" />
              ),
            )}
            <Avatar name="Ерлан" size="xs" />
            <Avatar name="Ерлан" size="sm" />
          </div>
        </Section>

        <Section title="Field, TextInput, SelectInput">
          <Field label="Название кассы" hint="Видно в кабинете" htmlFor="gallery-name">
            <TextInput id="gallery-name" placeholder="Касса 1" />
          </Field>
          <Field
            label="Код подключения"
            hint="Шесть цифр, например 123 456"
            error="Код состоит из шести цифр"
            required
            size="lg"
            htmlFor="gallery-code"
          >
            <TextInput id="gallery-code" size="lg" invalid defaultValue="12 34" />
          </Field>
          <div className="grid grid-cols-3 gap-2">
            {sizes.map((size) => (
              <SelectInput key={size} size={size} aria-label={`select ${size}`}>
                <option>58 мм</option>
                <option>80 мм</option>
              </SelectInput>
            ))}
          </div>
          <TextInput type="file" size="sm" aria-label="file" />
        </Section>

        <Section title="PasswordInput, PhoneInput">
          <Field label="Пароль" required htmlFor="gallery-password">
            <PasswordInput
              id="gallery-password"
              data-testid="gallery-password"
              locale={locale}
              value={password}
              onChange={(event) => setPassword(event.target.value)}
            />
          </Field>
          <Field label="Пароль со шкалой" htmlFor="gallery-strength">
            <PasswordInput
              id="gallery-strength"
              strength
              locale={locale}
              defaultValue="Kassa2024"
            />
          </Field>
          <PhoneInput
            label="Телефон (controlled)"
            testId="gallery-phone-controlled"
            value={phone}
            onValueChange={setPhone}
            required
          />
          <form className="flex items-end gap-2" onSubmit={(event) => event.preventDefault()}>
            <PhoneInput
              label="Телефон (uncontrolled)"
              testId="gallery-phone-uncontrolled"
              defaultValue="87019876543"
              labelClassName="flex grow flex-col gap-2 text-sm font-medium text-muted-foreground"
            />
            <Button type="reset" variant="secondary" size="lg">
              reset
            </Button>
          </form>
        </Section>

        <Section title="Dropdown">
          <div className="flex flex-wrap items-center gap-3">
            <Dropdown
              trigger={localeShortLabels[locale]}
              locale={locale}
              data-testid="gallery-dropdown-stay"
            >
              <p className="px-3 py-1 text-xs text-muted-foreground">stays open</p>
              {supportedLocales.map((option) => (
                <DropdownItem
                  key={option}
                  data-testid={`gallery-stay-${option}`}
                  onClick={() => pick(option)}
                >
                  {localeNativeNames[option]}
                </DropdownItem>
              ))}
            </Dropdown>
            <Dropdown
              trigger={<Settings className="size-4" />}
              closeOnSelect
              placement="bottom-right"
              locale={locale}
              data-testid="gallery-dropdown-close"
            >
              <DropdownItem data-testid="gallery-close-settings" onClick={() => pick('settings')}>
                <Settings className="size-4" /> Настройки
              </DropdownItem>
              <DropdownItem href="#printer">
                <Printer className="size-4" /> Принтер
              </DropdownItem>
              <DropdownItem disabled>
                <Plus className="size-4" /> disabled
              </DropdownItem>
            </Dropdown>
            <span data-testid="gallery-picked" className="text-sm text-muted-foreground">
              {picked.join(' ')}
            </span>
          </div>
        </Section>

        <Section title="Alert">
          {tones.map((tone) => (
            <Alert key={tone} tone={tone} title={tone === 'info' ? undefined : tone}>
              Сначала дождитесь отправки офлайн-продаж: очередь не пуста
            </Alert>
          ))}
          <Alert tone="warning" dismissible id="gallery-dismissible" locale={locale}>
            dismissible
          </Alert>
        </Section>

        <Section title="BrandLogo">
          <div className="flex flex-wrap items-center gap-6">
            <BrandLogo />
            <BrandLogo compact />
            <div className="rounded-xl bg-inverse p-4">
              <BrandLogo inverse />
            </div>
          </div>
        </Section>

        <Section title="Keypad, Sheet">
          <div className="flex flex-wrap items-start gap-6">
            <div className="flex w-64 flex-col gap-3">
              <output className="rounded-xl border border-card-line px-4 py-3 text-end text-3xl font-semibold tabular-nums">
                {amount}
              </output>
              <Keypad
                onDigit={(key) =>
                  setAmount((text) => (text === '0' ? key : text + key).slice(0, 9))
                }
                onBackspace={() => setAmount((text) => (text.length > 1 ? text.slice(0, -1) : '0'))}
                onClear={() => setAmount('0')}
              />
            </div>
            <Button variant="secondary" size="lg" onClick={() => setSheetOpen(true)}>
              Sheet
            </Button>
          </div>
        </Section>
      </div>

      {sheetOpen && (
        <Sheet title="Покупатель" onClose={closeSheet} testId="gallery-sheet">
          <div className="flex flex-col gap-3">
            <input className={sheetInputClass} placeholder="Телефон, имя или почта" />
            <button type="button" className={sheetPrimaryButtonClass} onClick={closeSheet}>
              Сохранить
            </button>
            <button type="button" className={sheetSecondaryButtonClass} onClick={closeSheet}>
              Убрать покупателя
            </button>
          </div>
        </Sheet>
      )}
    </main>
  );
}
