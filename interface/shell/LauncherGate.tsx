import type { ReactNode } from 'react';
import type { LauncherState } from './launcher';

interface LauncherGateProps<Session> {
  launcher: LauncherState<Session>;
  /** The window's screen, drawn once the launcher state is ready. */
  children: ReactNode;
}

/**
 * Nothing while a window's first load runs, the window's screen once it is
 * ready, and a short notice with a retry when the first load failed. The
 * settings are not loaded then, so the notice is in the default language.
 */
export function LauncherGate<Session>({ launcher, children }: LauncherGateProps<Session>) {
  if (launcher.ready) return children;
  if (!launcher.failed) return null;
  return <LaunchFailureNotice onRetry={() => void launcher.reload()} />;
}

/**
 * The notice of a window that could not be drawn, with a retry. The settings
 * may not be loaded then, so it is in the default language.
 */
export function LaunchFailureNotice({ onRetry }: { onRetry(): void }) {
  return (
    <div className="flex min-h-screen items-center justify-center p-6">
      <div
        role="alert"
        data-testid="pos-launch-error"
        className="border-destructive-line bg-destructive-subtle text-foreground w-full max-w-sm rounded-xl border p-6 text-center"
      >
        <p className="text-base">Не удалось загрузить данные кассы.</p>
        <button
          type="button"
          data-testid="pos-launch-retry"
          className="bg-primary text-primary-foreground hover:bg-primary-hover mt-4 min-h-12 rounded-lg px-6 text-base font-medium"
          onClick={onRetry}
        >
          Повторить
        </button>
      </div>
    </div>
  );
}
