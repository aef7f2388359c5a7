// The payment QR images live on the printing floor, which the printed receipt
// shares with the workspace; the workspace's screens take them from here.
export * from '../../printing/paymentQr';
