import { useEffect, useState } from 'react';
import type { ProviderPayment } from '../../api/wire';
import type { PosCopy } from '../../i18n';
import { cn } from '../../kit';
import { formatMoney } from '../../shell/format';
import { renderPaymentQr } from './paymentQr';
import { providerLink } from './providerPayment';

export interface QrPaymentPanelProps {
  copy: PosCopy;
  /** The held provider payment. */
  payment: ProviderPayment;
  busy: boolean;
  /** The last start failure or offline refusal. */
  error: string;
  onCancel(): void;
  /** Given after a failed booking of the paid payment: books it again. */
  onRetry?: () => void;
  /** Draws the code; the payment QR image by default. */
  renderQr?: (payload: string, providerKey: string) => Promise<string>;
  className?: string;
}

const pressable = 'touch-manipulation select-none active:brightness-95 disabled:opacity-50';

/** The image of the payment's code, drawn anew when its text or provider changes. */
function useQrImage(
  payload: string,
  providerKey: string,
  renderQr: (payload: string, providerKey: string) => Promise<string>,
): string | null {
  const [image, setImage] = useState<{ key: string; src: string } | null>(null);
  const key = JSON.stringify([payload, providerKey]);
  useEffect(() => {
    if (payload === '') return;
    let current = true;
    renderQr(payload, providerKey).then(
      (src) => {
        if (current) setImage({ key, src });
      },
      () => {
        if (current) setImage(null);
      },
    );
    return () => {
      current = false;
    };
  }, [key, payload, providerKey, renderQr]);
  // An image drawn for an earlier text is never shown for this one.
  return payload !== '' && image?.key === key ? image.src : null;
}

/** The provider payment in place of the amount pad: amount, code, status, link and cancel. */
export function QrPaymentPanel({
  copy,
  payment,
  busy,
  error,
  onCancel,
  onRetry,
  renderQr = renderPaymentQr,
  className,
}: QrPaymentPanelProps) {
  const image = useQrImage(payment.qrValue, payment.providerKey, renderQr);
  const link = providerLink(payment);
  return (
    <div
      data-testid="pos-qr-panel"
      className={cn(
        // A column; on a wide screen the code stands beside the rest, so it all fits the height.
        'bg-card border-card-line text-card-foreground grid justify-items-center gap-3 self-start rounded-2xl border p-4 text-center',
        'lg:grid-cols-[auto_minmax(0,22rem)] lg:items-center lg:justify-center lg:gap-x-8',
        className,
      )}
    >
      <div className="flex flex-col items-center gap-3 lg:col-start-2 lg:self-end">
        <h3 className="text-lg font-semibold">{copy.payment.qrTitle}</h3>
        <p data-testid="pos-qr-amount" className="text-3xl font-semibold tabular-nums">
          {formatMoney(payment.amount)}
        </p>
      </div>
      {image !== null ? (
        <img
          data-testid="pos-qr-image"
          src={image}
          alt={copy.payment.qrTitle}
          className="size-64 rounded-xl bg-white object-contain p-2 lg:col-start-1 lg:row-span-2 lg:row-start-1"
        />
      ) : (
        <div
          data-testid="pos-qr-placeholder"
          className="border-card-line text-muted-foreground flex size-64 items-center justify-center rounded-xl border text-base lg:col-start-1 lg:row-span-2 lg:row-start-1"
        >
          QR
        </div>
      )}
      <div className="flex w-full flex-col items-center gap-3 lg:col-start-2 lg:self-start">
        <p className="text-muted-foreground text-sm">{copy.payment.qrHint}</p>
        <p
          data-testid="pos-qr-status"
          className={cn('text-base font-medium', payment.paid ? 'text-success' : 'text-warning')}
        >
          {payment.paid ? copy.payment.qrPaid : copy.payment.qrWaiting}
        </p>
        {error !== '' && (
          <p role="alert" className="text-destructive text-sm">
            {error}
          </p>
        )}
        {link && (
          <a
            href={link.href}
            target="_blank"
            rel="noopener noreferrer"
            data-testid={link.payUrl ? 'pos-qr-pay-url' : 'pos-qr-open-app'}
            className={cn(
              'border-card-line flex min-h-12 w-full items-center justify-center rounded-xl border px-4 text-base font-medium',
              pressable,
            )}
          >
            {copy.payment.qrOpenApp}
          </a>
        )}
        {payment.paid && onRetry && (
          <button
            type="button"
            data-testid="pos-qr-retry"
            disabled={busy}
            onClick={onRetry}
            className={cn(
              'bg-primary text-primary-foreground min-h-12 w-full rounded-xl px-4 text-base font-medium',
              pressable,
            )}
          >
            {copy.errors.retry}
          </button>
        )}
        <button
          type="button"
          data-testid="pos-qr-cancel"
          disabled={busy || payment.paid}
          onClick={onCancel}
          className={cn(
            'border-card-line text-muted-foreground min-h-12 w-full rounded-xl border px-4 text-base font-medium',
            pressable,
          )}
        >
          {copy.payment.qrCancel}
        </button>
      </div>
    </div>
  );
}
