// The workspace's test fixture: an environment over a given set of back-office
// calls, in Russian, with the page's own local storage, and the workspace
// drawn inside it.
import { render } from '@testing-library/react';
import type { PosApi } from '../../api/posApi';
import type { PosProduct } from '../../api/wire';
import type { PosSession } from '../../api/session';
import type { Transport } from '../../api/transport';
import {
  AnswerSignal,
  createHashNavigation,
  PosEnvironmentProvider,
  type PosEnvironment,
  type RegisterBinding,
} from '../environment';
import { PosWorkspace } from '../PosWorkspace';

export interface TestEnvironmentOptions {
  /** The calls the test answers; the workspace only reaches these. */
  api: Partial<Record<keyof PosApi, unknown>>;
  register?: RegisterBinding | null;
  session?: PosSession | null;
  idleLockMs?: number;
}

export function testEnvironment({
  api,
  register = null,
  session = null,
  idleLockMs = 60_000,
}: TestEnvironmentOptions): PosEnvironment {
  const transport: Transport = {
    request: async () => null,
    baseUrl: () => '/api/v1',
    session: () => session,
  };
  return {
    locale: 'ru',
    transport,
    api: api as unknown as PosApi,
    navigation: createHashNavigation('/ru/pos', () => {}),
    localization: { activeLocale: 'ru', fallbackLocale: 'ru' },
    storage: window.localStorage,
    idleLockMs,
    register,
    loadImage: async (address) => address,
    answers: new AnswerSignal(),
  };
}

/** Draws the workspace inside the environment. */
export function renderWorkspace(environment: PosEnvironment) {
  return render(
    <PosEnvironmentProvider value={environment}>
      <PosWorkspace />
    </PosEnvironmentProvider>,
  );
}

/** A product of the shelf: 500 ₸, three in stock, a Russian title "Товар <id>". */
export function testProduct(id: string, sku: string, barcode: string | null = null): PosProduct {
  return {
    id,
    sku,
    barcode,
    titleTranslations: { ru: `Товар ${id}` },
    price: 500,
    available: 3,
    imageUrl: null,
  };
}
