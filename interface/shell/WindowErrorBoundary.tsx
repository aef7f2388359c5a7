import { Component, Fragment, type ErrorInfo, type ReactNode } from 'react';
import { logError } from './errorLog';
import { LaunchFailureNotice } from './LauncherGate';

interface WindowErrorBoundaryProps {
  /** The window's label, named in the log record. */
  kind: string;
  children: ReactNode;
}

interface WindowErrorBoundaryState {
  failed: boolean;
  /** Counts the retries; each one draws the screen anew. */
  round: number;
}

function describeError(error: unknown): string {
  try {
    return error instanceof Error ? `${error.name}: ${error.message}` : String(error);
  } catch {
    return 'an error that cannot be described';
  }
}

/**
 * Keeps a window from going blank: an error while drawing its screen shows
 * the launcher's failure notice instead, and goes into the program's log. The
 * retry draws the screen anew, from a fresh load of settings and session.
 */
export class WindowErrorBoundary extends Component<
  WindowErrorBoundaryProps,
  WindowErrorBoundaryState
> {
  state: WindowErrorBoundaryState = { failed: false, round: 0 };

  static getDerivedStateFromError(): Partial<WindowErrorBoundaryState> {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    const where = info.componentStack ?? '';
    void logError(`window ${this.props.kind} failed to draw: ${describeError(error)}${where}`);
  }

  private readonly retry = () => {
    this.setState(({ round }) => ({ failed: false, round: round + 1 }));
  };

  render(): ReactNode {
    if (this.state.failed) return <LaunchFailureNotice onRetry={this.retry} />;
    return <Fragment key={this.state.round}>{this.props.children}</Fragment>;
  }
}
