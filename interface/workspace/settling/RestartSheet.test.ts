import { describe, expect, it } from 'vitest';
import { fillPlaceholder, posCopyFor } from '../../i18n';
import type { RestartOutcome } from '../restartReport';
import { restartItemText } from './RestartSheet';

const ru = posCopyFor('ru');

describe('what the restart sheet says of a return refused when sent again', () => {
  const reason = ru.errors.codes.refund_too_many;
  it.each<[RestartOutcome, string]>([
    ['refused', ru.restart.returnRefused],
    // A refusal after a send that may have been booked is never told as a plain refusal.
    ['mayBeBooked', ru.restart.returnMayBeBooked],
  ])('%s', (outcome, template) => {
    const item = {
      id: 'sale-7:1:abc',
      kind: 'return' as const,
      outcome,
      amount: null,
      receiptNumber: null,
      saleId: null,
      reason,
    };
    expect(restartItemText(item, ru)).toBe(fillPlaceholder(template, 'reason', reason));
  });
});
