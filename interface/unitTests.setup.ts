// Set-up of the interface's unit tests. They run beside the desktop suites'
// programs: what renders in a few milliseconds alone may take seconds then,
// so the screen queries that wait (findBy…, waitFor) wait up to 10 s.
import { configure } from '@testing-library/dom';

configure({ asyncUtilTimeout: 10_000 });
