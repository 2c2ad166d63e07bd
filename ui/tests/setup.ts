import '@testing-library/jest-dom/vitest'
import { cleanup } from '@testing-library/react'
import { afterEach, vi } from 'vitest'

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
