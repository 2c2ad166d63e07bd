import { invoke } from './core'

/** Opens an address with the system's default handler (the browser for web addresses). */
export async function openUrl(url: string): Promise<void> {
  await invoke('plugin:opener|open_url', { url })
}
