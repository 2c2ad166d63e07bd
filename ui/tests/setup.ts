import '@testing-library/jest-dom/vitest'
import { cleanup, configure } from '@testing-library/react'
import { afterEach, vi } from 'vitest'
import { HANG_GUARD_MS } from './hangGuard'

// Testing Library marks the environment as one that supports act() only when
// the test runner's hooks are globals, which they are not here. Without the
// mark React warns on every act() and stays silent about updates that escape it.
declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true

// waitFor and the find queries poll until what they wait for is there; their
// limit only ends a wait that would never end, never one that is merely slow.
configure({ asyncUtilTimeout: HANG_GUARD_MS })

afterEach(() => {
  cleanup()
  delete window.__QS_IPC__
  vi.useRealTimers()
})

// Load the shell modules once up front, so that the wrappers' dynamic imports
// settle within a few ticks in every test.
await Promise.all([
  import('../src/bridge/shell/core'),
  import('../src/bridge/shell/event'),
  import('../src/bridge/shell/window'),
  import('../src/bridge/shell/opener'),
])
