import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ReceiptDiscount } from '../../api/wire';
import { posCopyFor } from '../../i18n';
import { formatMoney } from '../../shell/format';
import { DiscountSheet, type DiscountSheetProps } from './DiscountSheet';

const copy = posCopyFor('ru');

afterEach(cleanup);

function sheet(props: Partial<DiscountSheetProps> = {}) {
  const all: DiscountSheetProps = {
    copy,
    open: true,
    subtotal: 10_000,
    current: null,
    onApply: vi.fn(),
    onClear: vi.fn(),
    onClose: vi.fn(),
    ...props,
  };
  return { ...all, view: render(<DiscountSheet {...all} />) };
}

const value = () => screen.getByTestId('pos-discount-value') as HTMLInputElement;
const preview = () => screen.getByTestId('pos-discount-preview').textContent;
const apply = () => screen.getByTestId('pos-discount-apply') as HTMLButtonElement;
const typeValue = (text: string) => fireEvent.change(value(), { target: { value: text } });

describe('the discount sheet', () => {
  it.each([
    ['percent', '150', 0, { kind: 'percent', value: 150, reason: 'уценка' }],
    ['percent', '15', 8500, { kind: 'percent', value: 15, reason: 'уценка' }],
    ['amount', '2500', 7500, { kind: 'amount', value: 2500, reason: 'уценка' }],
    ['amount', '12000', 0, { kind: 'amount', value: 12000, reason: 'уценка' }],
  ] as const)('%s %s on 10 000 previews %d and applies as typed', (kind, typed, left, record) => {
    const { onApply } = sheet();
    fireEvent.click(screen.getByTestId(`pos-discount-kind-${kind}`));
    typeValue(typed);
    fireEvent.change(screen.getByTestId('pos-discount-reason'), { target: { value: ' уценка ' } });
    expect(preview()).toBe(formatMoney(left));
    expect(apply().disabled).toBe(false);
    fireEvent.click(apply());
    expect(onApply).toHaveBeenCalledWith(record);
  });

  it('keeps digits only, and nothing typed cannot be applied', () => {
    sheet();
    typeValue('1x5');
    expect(value().value).toBe('15');
    typeValue('ab');
    expect(value().value).toBe('');
    expect(preview()).toBe(formatMoney(10_000));
    expect(apply().disabled).toBe(true);
    typeValue('0');
    expect(apply().disabled).toBe(true);
  });

  it.each([
    ['1500.50', '20', 20],
    ['1,500', '20', 20],
    ['1 500', '1500', 1500],
    ['1500,00', '1500,00', 1500],
  ])('a pasted %j leaves %j in the field and applies %i', (pasted, shown, applied) => {
    const { onApply } = sheet();
    fireEvent.click(screen.getByTestId('pos-discount-kind-amount'));
    typeValue('20');
    typeValue(pasted);
    expect(value().value).toBe(shown);
    fireEvent.click(apply());
    expect(onApply).toHaveBeenCalledWith({ kind: 'amount', value: applied, reason: '' });
  });

  it('keeps the value when the kind changes', () => {
    sheet();
    typeValue('20');
    fireEvent.click(screen.getByTestId('pos-discount-kind-amount'));
    expect(value().value).toBe('20');
    expect(preview()).toBe(formatMoney(9980));
  });

  it('opens on the discount in force and follows it, with a remove button', () => {
    const current: ReceiptDiscount = { kind: 'amount', value: 300, reason: 'пакет' };
    const { onClear, view, ...props } = sheet({ current });
    expect(value().value).toBe('300');
    expect(screen.getByTestId('pos-discount-kind-amount').getAttribute('aria-pressed')).toBe(
      'true',
    );
    expect(screen.getByTestId('pos-discount-reason')).toHaveProperty('value', 'пакет');
    fireEvent.click(screen.getByTestId('pos-discount-clear'));
    expect(onClear).toHaveBeenCalledOnce();

    view.rerender(<DiscountSheet {...props} onClear={onClear} current={null} />);
    expect(value().value).toBe('');
    expect(screen.getByTestId('pos-discount-kind-percent').getAttribute('aria-pressed')).toBe(
      'true',
    );
    expect(screen.queryByTestId('pos-discount-clear')).toBeNull();
  });
});
