import type { QsIpc } from './ipc'

export type InvokeArgs = Record<string, unknown>

function transport(): QsIpc {
  const ipc = window.__QS_IPC__
  if (!ipc) {
    throw new Error('The native shell transport (window.__QS_IPC__) is not available')
  }
  return ipc
}

/**
 * Calls a native command. Resolves with its JSON result and rejects with its
 * JSON error value exactly as the shell delivers it.
 */
export async function invoke<T = unknown>(command: string, args: InvokeArgs = {}): Promise<T> {
  return (await transport().invoke(command, args)) as T
}

/** Registers a function the native side can call back; returns its id. */
export function transformCallback<T = unknown>(fn: (value: T) => void, once = false): number {
  return transport().transformCallback(fn as (value: unknown) => void, once)
}

export function unregisterCallback(id: number): void {
  transport().unregisterCallback(id)
}
