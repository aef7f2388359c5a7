import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { posCopyFor } from '../i18n';
import { formatMoney } from '../shell/format';
import { printedDateTime, readSaleReceipt, type PrintableReceipt } from './receipt';
import { ReceiptPrintView } from './ReceiptPrintView';

const copy = posCopyFor('ru');

afterEach(cleanup);

function receipt(change: Record<string, unknown> = {}): PrintableReceipt {
  const read = readSaleReceipt({
    seller: { name: 'ТОО Лавка', bin: '123456789012' },
    point: { city: 'Алматы', address: 'ул. Абая, 1', name: 'Точка 1' },
    receiptNumber: 42,
    createdAt: '2025-03-01T09:30:00Z',
    items: [
      { title: 'Чай зелёный', quantity: 2, price: 750, total: 1500 },
      { title: 'Сахар', quantity: 1, price: 500, total: 500 },
    ],
    discountTotal: 0,
    subtotal: 2000,
    total: 2000,
    payments: [{ kind: 'cash', amount: 2000 }],
    changeGiven: 0,
    ...change,
  });
  if (!read) throw new Error('unreadable fixture');
  return read;
}

/** The print block's lines, as a cashier would read them on paper. */
function printedLines(): string[] {
  const block = screen.getByTestId('pos-receipt-print');
  return [...block.querySelectorAll('p, div.flex')].map((element) =>
    [...element.childNodes]
      .map((node) => node.textContent)
      .join(element.matches('.flex') ? ' | ' : ''),
  );
}

function draw(shown: PrintableReceipt | null) {
  return render(<ReceiptPrintView copy={copy} receipt={shown} />);
}

describe('the printed receipt', () => {
  it('renders nothing without a receipt', () => {
    const { container } = draw(null);
    expect(container.innerHTML).toBe('');
  });

  it('lays out a plain cash receipt top to bottom, hidden on screen', () => {
    draw(receipt({ orderNumber: 'A-7', customerName: 'Айгуль' }));
    const block = screen.getByTestId('pos-receipt-print');
    expect(block.id).toBe('pos-receipt-print');
    expect(block.className).toContain('print-only');
    const sale = new Date('2025-03-01T09:30:00Z');
    const zone = { timeZone: 'Asia/Almaty' };
    const when = `${sale.toLocaleDateString('ru-KZ', zone)} ${sale.toLocaleTimeString('ru-KZ', { ...zone, hour: '2-digit', minute: '2-digit', hourCycle: 'h23' })}`;
    expect(printedLines()).toEqual([
      'ТОО Лавка',
      'БИН: 123456789012',
      'Алматы, ул. Абая, 1',
      'Чек № 42',
      'Заказ: A-7',
      when,
      'Покупатель: Айгуль',
      'Чай зелёный',
      `2 × ${formatMoney(750)} | ${formatMoney(1500)}`,
      'Сахар',
      `1 × ${formatMoney(500)} | ${formatMoney(500)}`,
      `ИТОГО | ${formatMoney(2000)}`,
      `Наличные | ${formatMoney(2000)}`,
      'Товарный чек. Не является фискальным',
      'Спасибо за покупку',
    ]);
    expect(screen.queryByTestId('pos-receipt-qr')).toBeNull();
  });

  it('draws each rule as exactly 32 dashes', () => {
    draw(receipt());
    const rules = [...screen.getByTestId('pos-receipt-print').querySelectorAll('div')].filter(
      (element) => /^-+$/.test(element.textContent ?? ''),
    );
    expect(rules.map((rule) => rule.textContent)).toEqual(Array(4).fill('-'.repeat(32)));
    expect(rules[0].className).toContain('whitespace-nowrap');
  });

  it.each([
    [
      'city and address',
      { city: 'Алматы', address: 'ул. Абая, 1', name: 'Т' },
      'Алматы, ул. Абая, 1',
    ],
    ['only an address', { address: 'ул. Абая, 1', name: 'Т' }, 'ул. Абая, 1'],
    ['neither', { city: '', address: '', name: 'Точка 1' }, 'Точка 1'],
  ])('prints the point with %s', (_name, point, line) => {
    draw(receipt({ point }));
    expect(printedLines()[2]).toBe(line);
  });

  it.each([
    [
      'a discount of 0 prints neither subtotal nor discount',
      {},
      [`ИТОГО | ${formatMoney(2000)}`, `Наличные | ${formatMoney(2000)}`],
    ],
    [
      'a discount above 0 prints both, with the minus sign',
      { discountTotal: 300, total: 1700 },
      [
        `Сумма | ${formatMoney(2000)}`,
        `Скидка | \u2212${formatMoney(300)}`,
        `ИТОГО | ${formatMoney(1700)}`,
        `Наличные | ${formatMoney(2000)}`,
      ],
    ],
    [
      'two payments of one kind print two rows in order, an unknown kind unnamed, and the change',
      {
        payments: [
          { kind: 'card', amount: 1000 },
          { kind: 'card', amount: 700 },
          { kind: 'voucher', amount: 300 },
        ],
        changeGiven: 50,
      },
      [
        `ИТОГО | ${formatMoney(2000)}`,
        `Карта | ${formatMoney(1000)}`,
        `Карта | ${formatMoney(700)}`,
        ` | ${formatMoney(300)}`,
        `Сдача | ${formatMoney(50)}`,
      ],
    ],
  ])('%s', (_name, change, rows) => {
    draw(receipt(change));
    const lines = printedLines();
    const from = lines.findIndex((line) => line.startsWith('Сумма') || line.startsWith('ИТОГО'));
    const to = lines.indexOf('Товарный чек. Не является фискальным');
    expect(lines.slice(from, to)).toEqual(rows);
  });

  it('prints the fiscal block with its code, and the url as plain text', async () => {
    draw(
      receipt({
        fiscal: {
          receiptNumber: '000004001',
          fiscalSign: '1234567890',
          qrPayload: 'https://ofd.example.test/t?i=1234567890',
          url: 'https://ofd.example.test/receipt/1234567890',
        },
      }),
    );
    const lines = printedLines();
    expect(lines.slice(-4)).toEqual([
      'ФП: 000004001',
      'Фискальный признак: 1234567890',
      'https://ofd.example.test/receipt/1234567890',
      'Спасибо за покупку',
    ]);
    expect(screen.getByTestId('pos-receipt-print').querySelector('a')).toBeNull();
    const image = await waitFor(() => screen.getByTestId('pos-receipt-qr'));
    expect(image.getAttribute('src')).toMatch(/^data:image\/png;base64,/);
    expect(image.getAttribute('alt')).toBe('');
  });

  it('drops the fiscal lines a receipt lacks, and its code', () => {
    draw(receipt({ fiscal: { receiptNumber: 7 } }));
    expect(printedLines().slice(-2)).toEqual(['ФП: 7', 'Спасибо за покупку']);
    expect(screen.queryByTestId('pos-receipt-qr')).toBeNull();
  });

  it('shows markup from the back office as text', () => {
    const markup = '<img src=x onerror="alert(1)"><b>Лавка</b>';
    draw(
      receipt({
        seller: { name: markup },
        items: [{ title: markup, quantity: 1, price: 1, total: 1 }],
      }),
    );
    const block = screen.getByTestId('pos-receipt-print');
    expect(block.querySelector('b')).toBeNull();
    expect(block.querySelectorAll('img')).toHaveLength(0);
    expect(printedLines()[0]).toBe(markup);
  });
});

describe('reading the receipt', () => {
  it('reads members by type and leaves out what does not read', () => {
    expect(readSaleReceipt('<html>')).toBeNull();
    expect(
      readSaleReceipt({
        seller: 'ТОО',
        point: { city: 5, address: 'ул. 1' },
        receiptNumber: { n: 1 },
        orderNumber: 17,
        createdAt: 7,
        items: [null, { title: 'Чай', quantity: '2', price: 500, total: Infinity }],
        payments: [{ kind: 'cash', amount: '100' }],
        fiscal: 'yes',
      }),
    ).toEqual({
      seller: {},
      point: { address: 'ул. 1' },
      receiptNumber: '',
      orderNumber: '17',
      createdAt: '',
      items: [{ title: 'Чай', quantity: 0, price: 500, total: 0 }],
      discountTotal: 0,
      subtotal: 0,
      total: 0,
      payments: [{ kind: 'cash', amount: 0 }],
      changeGiven: 0,
    });
  });

  // The shop's zone moved from UTC+6 to UTC+5 in 2024: the expected texts come from the same zone data.
  it.each(['2023-06-01T18:30:00Z', '2025-06-01T18:30:00Z', '2024-12-31T23:59:59.5+05:00'])(
    'prints %s as the date and time in the shop',
    (createdAt) => {
      const instant = new Date(createdAt);
      const zone = { timeZone: 'Asia/Almaty' };
      const date = new Intl.DateTimeFormat('ru-KZ', zone).format(instant);
      const time = new Intl.DateTimeFormat('ru-KZ', {
        ...zone,
        hour: '2-digit',
        minute: '2-digit',
        hourCycle: 'h23',
      }).format(instant);
      expect(printedDateTime(createdAt)).toBe(`${date} ${time}`);
      expect(printedDateTime(createdAt)).toMatch(/^\d{2}\.\d{2}\.\d{4} \d{2}:\d{2}$/);
    },
  );

  it.each(['', '2025-06-01T18:30:00', 'вчера'])('prints no time for %j', (createdAt) => {
    expect(printedDateTime(createdAt)).toBe('');
  });
});
