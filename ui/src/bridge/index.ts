// Every call from the page to the native side goes through these four wrappers.
// The shell modules are loaded on first use, each as a chunk of its own.
import type { CommandArgList, CommandName, CommandResult } from './commands'
import type { ShellEvent } from './shell/event'

export type { CommandName, Commands } from './commands'
export { isRecord } from './commands'

export type { ShellEvent } from './shell/event'
export type Unsubscribe = () => void

/**
 * Calls a native command. A command's rejection (for every program command a
 * text) is passed on unchanged; a failure of the shell itself rejects with an Error.
 */
export async function invokeCommand<K extends CommandName>(
  command: K,
  ...args: CommandArgList<K>
): Promise<CommandResult<K>> {
  const { invoke } = await import('./shell/core')
  return invoke<CommandResult<K>>(command, args[0] ?? {})
}

/** What `listenEvent` resolves with when a subscription could not be made. */
export const FAILED_SUBSCRIPTION: Unsubscribe = () => {}

/** Subscribes to a native event. Never rejects: a failed subscription yields a no-op. */
export async function listenEvent<T = unknown>(
  name: string,
  handler: (event: ShellEvent<T>) => void,
): Promise<Unsubscribe> {
  try {
    const { listen } = await import('./shell/event')
    return await listen<T>(name, handler)
  } catch {
    return FAILED_SUBSCRIPTION
  }
}

/** Whether the shell's command module can be loaded; later calls then reuse it. */
export async function commandModuleAvailable(): Promise<boolean> {
  try {
    await import('./shell/core')
    return true
  } catch {
    return false
  }
}

/** Opens an outside address in the system's browser; errors are swallowed. */
export async function openUrl(url: string): Promise<void> {
  try {
    const opener = await import('./shell/opener')
    await opener.openUrl(url)
  } catch {
    // The opener refused or is unavailable; there is nothing to show the user.
  }
}

/** Closes the page's own window, which ends the program; errors are swallowed. */
export async function closeWindow(): Promise<void> {
  try {
    const { getCurrentWindow } = await import('./shell/window')
    await getCurrentWindow().close()
  } catch {
    // A refused close leaves the window open.
  }
}
