// What the settling tells the workspace, caught by spies for the settling's tests.
import { vi, type Mock } from 'vitest';
import type { SettlingSinks } from './moneySettling';

export function spySinks(): { [Sink in keyof SettlingSinks]: Mock<SettlingSinks[Sink]> } {
  return {
    onQueue: vi.fn(),
    onNotice: vi.fn(),
    onLateSale: vi.fn(),
    onReturnBooked: vi.fn(),
    onRecordSetAside: vi.fn(),
    onEarlierRun: vi.fn(),
    onSettled: vi.fn(),
  };
}
