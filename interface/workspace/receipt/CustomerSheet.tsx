import { useEffect, useRef, useState } from 'react';
import { useAlive } from '../flow';
import type { CustomerInput, PosCustomer } from '../../api/wire';
import type { PosCopy } from '../../i18n';
import {
  Sheet,
  SheetField,
  cn,
  sheetInputClass,
  sheetPrimaryButtonClass,
  sheetSecondaryButtonClass,
} from '../../kit';
import {
  customerInputOf,
  customerPrefill,
  customerSearchDelayMs,
  emptyCustomerForm,
  isCustomerQuery,
  type CustomerForm,
} from './customer';

export interface CustomerSheetProps {
  copy: PosCopy;
  open: boolean;
  current: PosCustomer | null;
  onSearch(query: string): Promise<PosCustomer[]>;
  onCreate(input: CustomerInput): Promise<PosCustomer>;
  onPick(customer: PosCustomer): void;
  onClear(): void;
  onClose(): void;
}

/** Choosing or creating the receipt's customer; draws nothing while closed. */
export function CustomerSheet(props: CustomerSheetProps) {
  // Everything typed lives inside the open sheet: closing forgets it.
  return props.open ? <OpenCustomerSheet {...props} /> : null;
}

function OpenCustomerSheet({
  copy,
  current,
  onSearch,
  onCreate,
  onPick,
  onClear,
  onClose,
}: CustomerSheetProps) {
  const [search, setSearch] = useState('');
  const [results, setResults] = useState<PosCustomer[]>([]);
  const [creating, setCreating] = useState(false);
  const [form, setForm] = useState<CustomerForm>(emptyCustomerForm);
  const [saving, setSaving] = useState(false);
  const alive = useAlive();

  // The search: 250 ms after the last change; a run overtaken by a newer
  // change or by the closing of the sheet changes nothing.
  const searchRef = useRef(onSearch);
  useEffect(() => {
    searchRef.current = onSearch;
  }, [onSearch]);
  useEffect(() => {
    const text = search.trim();
    if (!isCustomerQuery(text)) return;
    let fresh = true;
    const timer = window.setTimeout(() => {
      new Promise<PosCustomer[]>((resolve) => resolve(searchRef.current(text))).then(
        (found) => {
          if (fresh) setResults(found);
        },
        () => {
          if (fresh) setResults([]);
        },
      );
    }, customerSearchDelayMs);
    return () => {
      fresh = false;
      window.clearTimeout(timer);
    };
  }, [search]);

  const save = async () => {
    const input = customerInputOf(form);
    if (input.name === '' || saving) return;
    setSaving(true);
    try {
      const created = await onCreate(input);
      if (alive.current) onPick(created);
    } catch {
      // The form keeps its values; the cashier may try again.
    } finally {
      if (alive.current) setSaving(false);
    }
  };

  const field = (key: keyof CustomerForm) => ({
    value: form[key],
    onChange: (event: { target: { value: string } }) =>
      setForm((was) => ({ ...was, [key]: event.target.value })),
  });

  return (
    <Sheet title={copy.customer.title} onClose={onClose} testId="pos-customer-panel">
      <div className="flex flex-col gap-3">
        {current && (
          <>
            <div className="border-card-line bg-background-1 flex flex-col rounded-xl border px-4 py-3">
              <span data-testid="pos-customer-current" className="truncate text-base font-medium">
                {current.name}
              </span>
              {current.phone ? (
                <span className="text-muted-foreground truncate text-sm">{current.phone}</span>
              ) : null}
            </div>
            <button
              type="button"
              data-testid="pos-customer-clear"
              onClick={onClear}
              className={sheetSecondaryButtonClass}
            >
              {copy.customer.clear}
            </button>
          </>
        )}
        {creating ? (
          <form
            className="flex flex-col gap-3"
            onSubmit={(event) => {
              event.preventDefault();
              void save();
            }}
          >
            <SheetField
              label={copy.customer.name}
              data-testid="pos-customer-name"
              autoFocus
              {...field('name')}
            />
            <SheetField
              label={copy.customer.phone}
              data-testid="pos-customer-phone"
              inputMode="tel"
              {...field('phone')}
            />
            <SheetField
              label={copy.customer.email}
              data-testid="pos-customer-email"
              inputMode="email"
              {...field('email')}
            />
            <button
              type="submit"
              data-testid="pos-customer-save"
              disabled={saving || form.name.trim() === ''}
              className={sheetPrimaryButtonClass}
            >
              {copy.customer.save}
            </button>
          </form>
        ) : (
          <>
            <input
              data-testid="pos-customer-search"
              type="text"
              inputMode="search"
              autoFocus
              autoComplete="off"
              spellCheck={false}
              value={search}
              placeholder={copy.customer.searchPlaceholder}
              aria-label={copy.customer.searchPlaceholder}
              onChange={(event) => {
                const text = event.target.value;
                setSearch(text);
                // Too short a text is not searched: its results go at once.
                if (!isCustomerQuery(text)) setResults([]);
              }}
              className={sheetInputClass}
            />
            {results.length > 0 && (
              <ul
                data-testid="pos-customer-results"
                className="flex max-h-80 flex-col overflow-y-auto"
              >
                {results.map((customer) => (
                  <li key={customer.id}>
                    <button
                      type="button"
                      data-testid="pos-customer-result"
                      onClick={() => onPick(customer)}
                      className={cn(
                        'flex min-h-14 w-full flex-col justify-center rounded-xl px-3 py-2 text-start',
                        'active:bg-muted-active touch-manipulation',
                      )}
                    >
                      <span className="w-full truncate text-base font-medium">{customer.name}</span>
                      {customer.phone || customer.email ? (
                        <span className="text-muted-foreground w-full truncate text-sm">
                          {customer.phone || customer.email}
                        </span>
                      ) : null}
                    </button>
                  </li>
                ))}
              </ul>
            )}
            {isCustomerQuery(search) && results.length === 0 && (
              <p
                data-testid="pos-customer-not-found"
                className="text-muted-foreground py-2 text-center text-base"
              >
                {copy.customer.notFound}
              </p>
            )}
            <button
              type="button"
              data-testid="pos-customer-create"
              onClick={() => {
                setForm(customerPrefill(search));
                setCreating(true);
              }}
              className={sheetSecondaryButtonClass}
            >
              {copy.customer.create}
            </button>
          </>
        )}
      </div>
    </Sheet>
  );
}
