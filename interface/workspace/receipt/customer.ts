/**
 * The receipt's customer: reading the back office's customer records, the
 * search rule of the customer sheet, and how a new customer's form is filled
 * and sent.
 */
import type { PosApi } from '../../api/posApi';
import type { CustomerInput, PosCustomer } from '../../api/wire';
import { plainObject } from '../../shell/plainObject';
import { answerListLimit } from '../records';

/** The shortest trimmed search text that is sent. */
export const customerSearchMinLength = 2;

/** The pause after the last change of the search text before it is sent. */
export const customerSearchDelayMs = 250;

function ownText(record: Record<string, unknown>, key: string): string | undefined {
  const value = Object.hasOwn(record, key) ? record[key] : undefined;
  return typeof value === 'string' ? value : undefined;
}

/** A customer with a text id and name; phone and e-mail only when they are texts. */
export function readCustomer(value: unknown): PosCustomer | null {
  const record = plainObject(value);
  if (!record) return null;
  const id = ownText(record, 'id');
  const name = ownText(record, 'name');
  if (!id || name === undefined) return null;
  const customer: PosCustomer = { id, name };
  const phone = ownText(record, 'phone');
  const email = ownText(record, 'email');
  if (phone !== undefined) customer.phone = phone;
  if (email !== undefined) customer.email = email;
  return customer;
}

/** A list of customers in the order sent, capped; entries that do not read are left out. */
export function readCustomers(value: unknown): PosCustomer[] {
  if (!Array.isArray(value)) return [];
  const list: PosCustomer[] = [];
  for (const entry of value.slice(0, answerListLimit)) {
    const customer = readCustomer(entry);
    if (customer) list.push(customer);
  }
  return list;
}

/** Whether the trimmed search text is long enough to be sent. */
export function isCustomerQuery(text: string): boolean {
  return text.trim().length >= customerSearchMinLength;
}

/** The new customer's form. */
export interface CustomerForm {
  name: string;
  phone: string;
  email: string;
}

export const emptyCustomerForm: Readonly<CustomerForm> = Object.freeze({
  name: '',
  phone: '',
  email: '',
});

/** A telephone as typed: digits, with spaces, "+", "(", ")" and "-" around them. */
const phonePattern = /^[\d\s+()-]*\d[\d\s+()-]*$/;

/**
 * The form as "Завести покупателя" fills it from the search text, trimmed: a
 * telephone ("7011", "+7 (701) 555-12-34") goes to the phone, anything else
 * to the name.
 */
export function customerPrefill(search: string): CustomerForm {
  const text = search.trim();
  return phonePattern.test(text)
    ? { ...emptyCustomerForm, phone: text }
    : { ...emptyCustomerForm, name: text };
}

/** The record sent for a new customer: the name trimmed, phone and e-mail trimmed and left out when empty. */
export function customerInputOf(form: CustomerForm): CustomerInput {
  const phone = form.phone.trim();
  const email = form.email.trim();
  return {
    name: form.name.trim(),
    ...(phone !== '' ? { phone } : {}),
    ...(email !== '' ? { email } : {}),
  };
}

/** The customer search as the sheet asks it: the back office's list, read entry by entry. */
export async function searchCustomers(
  api: Pick<PosApi, 'searchPosCustomers'>,
  query: string,
): Promise<PosCustomer[]> {
  return readCustomers(await api.searchPosCustomers(query));
}

/** Creates a customer; an answer that holds no readable customer counts as a failure. */
export async function createCustomer(
  api: Pick<PosApi, 'createPosCustomer'>,
  input: CustomerInput,
): Promise<PosCustomer> {
  const created = readCustomer(await api.createPosCustomer(input));
  if (!created) throw new Error('unreadable customer');
  return created;
}
