import { invoke } from './core'

/** The page lives in the one window the shell creates. */
export const MAIN_WINDOW_LABEL = 'main'

export interface ShellWindow {
  readonly label: string
  close(): Promise<void>
}

export function getCurrentWindow(): ShellWindow {
  return {
    label: MAIN_WINDOW_LABEL,
    async close() {
      await invoke('plugin:window|close', { label: MAIN_WINDOW_LABEL })
    },
  }
}
