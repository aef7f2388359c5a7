// The shift: opening, the report, closing and the cash drawer. What the
// controller uses of it, and what the money record's settling reads a
// movement's outcome by.
export {
  lostMovementText,
  matchingMovements,
  movementJudgeableAt,
  movementSettleMs,
  useCashDrawerFlow,
  type CashDrawerFlow,
} from './cashDrawer';
export { CashDrawerSheet } from './CashDrawerSheet';
export { readShiftReport, useShiftCloseFlow, type ShiftCloseFlow } from './shiftClose';
export { ShiftCloseScreen } from './ShiftCloseScreen';
export { ShiftOpenScreen, keypadNumber } from './ShiftOpenScreen';
export { ShiftReportSheet } from './ShiftReportSheet';
