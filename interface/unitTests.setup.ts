// Set-up of the interface's unit tests. They run beside the desktop suites'
// programs: what renders in a few milliseconds alone may take seconds then,
// so the screen queries that wait (findBy…, waitFor) wait up to 10 s.
import { configure } from '@testing-library/dom';
import { vi } from 'vitest';

configure({ asyncUtilTimeout: 10_000 });

// vi.waitFor has no setting of its own: its checks wait up to the same 10 s
// unless they give their own limit.
const vitestWaitFor = vi.waitFor;
vi.waitFor = ((callback, options) =>
  vitestWaitFor(
    callback,
    typeof options === 'number' ? options : { timeout: 10_000, ...options },
  )) as typeof vi.waitFor;
