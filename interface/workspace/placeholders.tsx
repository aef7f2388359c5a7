import type { PosCopy } from '../i18n';
import type { PosScreen } from './routes';

/** The heading of a screen whose view comes later. */
function screenHeading(copy: PosCopy, screen: PosScreen): string {
  switch (screen) {
    case 'payment':
      return copy.sale.pay;
    case 'done':
      return copy.done.title;
    case 'close':
      return copy.shift.closeTitle;
    case 'return':
      return copy.returns.title;
    case 'parked':
      return copy.parked.title;
    default:
      return copy.sale.cart;
  }
}

/** A screen whose own view is not drawn yet: its heading alone. */
export function ScreenPlaceholder({ copy, screen }: { copy: PosCopy; screen: PosScreen }) {
  return (
    <div
      data-testid={`pos-screen-${screen}`}
      className="flex flex-1 items-center justify-center p-6 text-2xl font-semibold"
    >
      {screenHeading(copy, screen)}
    </div>
  );
}
