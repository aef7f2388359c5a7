// The shift: opening, the report, closing and the cash drawer. What the
// controller uses of it.
export { useCashDrawerFlow, type CashDrawerFlow } from './cashDrawer';
export { CashDrawerSheet } from './CashDrawerSheet';
export { useShiftCloseFlow, type ShiftCloseFlow } from './shiftClose';
export { ShiftCloseScreen } from './ShiftCloseScreen';
export { ShiftOpenScreen, keypadNumber } from './ShiftOpenScreen';
export { ShiftReportSheet } from './ShiftReportSheet';
