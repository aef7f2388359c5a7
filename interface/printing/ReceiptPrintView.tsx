/**
 * The printed sale receipt: a 72 mm column in the monospace font, hidden on
 * screen and shown only on paper, where it is the only thing printed.
 * Every text from the back office is shown as text, the address included.
 */
import { useEffect, useState } from 'react';
import type { PosCopy } from '../i18n';
import { formatMoney } from '../shell/format';
import { renderPaymentQr } from './paymentQr';
import { paymentKindName, pointLine, printedDateTime, type PrintableReceipt } from './receipt';

/** The element id and test id of the print block. */
export const receiptPrintId = 'pos-receipt-print';

// On paper the page shows the receipt alone, from the top of the first sheet.
const printOnlyReceipt = `@media print {
  body * { visibility: hidden !important; }
  #${receiptPrintId}, #${receiptPrintId} * { visibility: visible !important; }
  #${receiptPrintId} { position: absolute; left: 0; top: 0; width: 100%; background: #fff; }
}`;

export interface ReceiptRowProps {
  label: string;
  value: string;
  bold?: boolean;
}

/** One line: the label at the left edge, the value at the right. */
export function ReceiptRow({ label, value, bold = false }: ReceiptRowProps) {
  return (
    <div
      className={
        bold ? 'flex justify-between gap-2 text-[12pt] font-bold' : 'flex justify-between gap-2'
      }
    >
      <span>{label}</span>
      <span className="whitespace-nowrap">{value}</span>
    </div>
  );
}

/** A rule of 32 dashes that never wraps. */
export function ReceiptRule() {
  return <div className="my-[4px] overflow-hidden whitespace-nowrap">{'-'.repeat(32)}</div>;
}

/** The fiscal code's image, made whenever the payload changes; a late or failed image is none. */
function useFiscalQr(payload: string): string | null {
  const [made, setMade] = useState<{ payload: string; image: string } | null>(null);
  useEffect(() => {
    if (payload === '') return;
    let current = true;
    renderPaymentQr(payload).then(
      (image) => {
        if (current) setMade({ payload, image });
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [payload]);
  return made !== null && made.payload === payload && payload !== '' ? made.image : null;
}

export interface ReceiptPrintViewProps {
  copy: PosCopy;
  receipt: PrintableReceipt | null;
}

/** The print block of `receipt`; nothing without one. */
export function ReceiptPrintView({ copy, receipt }: ReceiptPrintViewProps) {
  const qrImage = useFiscalQr(receipt?.fiscal?.qrPayload ?? '');
  if (!receipt) return null;
  const { seller, point, fiscal } = receipt;
  const place = point ? pointLine(point) : '';
  const when = printedDateTime(receipt.createdAt);
  return (
    <div id={receiptPrintId} data-testid={receiptPrintId} className="print-only">
      <style>{printOnlyReceipt}</style>
      {/* Every line is as wide as the 32-character rule: the amounts end where it ends. */}
      <div className="mx-auto w-[72mm] font-mono text-[10pt] leading-[1.25] text-black">
        <div data-testid="pos-receipt-lines" className="mx-auto w-[32ch] max-w-full">
          <div className="text-center">
            {seller.name && <p className="text-[12pt] font-bold">{seller.name}</p>}
            {seller.bin && <p>{`${copy.print.bin}: ${seller.bin}`}</p>}
            {place !== '' && <p>{place}</p>}
          </div>
          <ReceiptRule />
          <p>{`${copy.print.receipt} № ${receipt.receiptNumber}`}</p>
          {receipt.orderNumber && <p>{`${copy.print.order}: ${receipt.orderNumber}`}</p>}
          {when !== '' && <p>{when}</p>}
          {receipt.customerName && <p>{`${copy.print.customer}: ${receipt.customerName}`}</p>}
          <ReceiptRule />
          {receipt.items.map((line, index) => (
            <div key={index} className="mb-[4px]">
              <p className="[overflow-wrap:anywhere]">{line.title}</p>
              <ReceiptRow
                label={`${line.quantity} × ${formatMoney(line.price)}`}
                value={formatMoney(line.total)}
              />
            </div>
          ))}
          <ReceiptRule />
          {receipt.discountTotal > 0 && (
            <>
              <ReceiptRow label={copy.print.subtotal} value={formatMoney(receipt.subtotal)} />
              <ReceiptRow
                label={copy.print.discount}
                value={`\u2212${formatMoney(receipt.discountTotal)}`}
              />
            </>
          )}
          <ReceiptRow label={copy.print.total} value={formatMoney(receipt.total)} bold />
          {receipt.payments.map((payment, index) => (
            <ReceiptRow
              key={index}
              label={paymentKindName(copy, payment.kind)}
              value={formatMoney(payment.amount)}
            />
          ))}
          {receipt.changeGiven > 0 && (
            <ReceiptRow label={copy.print.change} value={formatMoney(receipt.changeGiven)} />
          )}
          <ReceiptRule />
          {fiscal ? (
            <div className="text-center">
              <p>{`${copy.print.fiscalNumber}: ${fiscal.receiptNumber}`}</p>
              {fiscal.fiscalSign && <p>{`${copy.print.fiscalSign}: ${fiscal.fiscalSign}`}</p>}
              {qrImage !== null && (
                <img
                  data-testid="pos-receipt-qr"
                  src={qrImage}
                  alt=""
                  className="mx-auto mt-[4px] w-[30mm]"
                />
              )}
              {fiscal.url && <p className="mt-[4px] text-[8pt] break-all">{fiscal.url}</p>}
            </div>
          ) : (
            <p className="text-center">{copy.print.notFiscal}</p>
          )}
          <p className="mt-[8px] text-center">{copy.print.thanks}</p>
        </div>
      </div>
    </div>
  );
}
