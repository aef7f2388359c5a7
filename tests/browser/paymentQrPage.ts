// The payment QR images as a page script of their own, for the browser suite:
// the real encoder, canvas and image loading of Chromium.
import * as encoder from 'qrcode';
import { renderKaspiQr, renderPaymentQr, type QrEncoder } from '../../interface/printing/paymentQr';

Object.assign(window, {
  paymentQr: { renderPaymentQr, renderKaspiQr, encoder: encoder as unknown as QrEncoder },
});
