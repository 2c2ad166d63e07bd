// Limits that only end a wait that would otherwise never end. A test waits on
// what it observes (a call, an event, a text on the page), so on a loaded
// machine it only takes longer; these are far above anything it waits for.

/** How long waitFor and the find queries poll before they give up. */
export const HANG_GUARD_MS = 60_000

/** How long a test (or a hook) may run: above the poll limit, so that a wait that gives up reports what it waited for. */
export const TEST_GUARD_MS = 2 * HANG_GUARD_MS
