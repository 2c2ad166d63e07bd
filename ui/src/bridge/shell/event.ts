import { invoke, transformCallback, unregisterCallback } from './core'

/** The record the shell hands to an event handler. */
export interface ShellEvent<T> {
  event: string
  id: number
  payload: T
}

export type EventCallback<T> = (event: ShellEvent<T>) => void
export type UnlistenFn = () => void

/**
 * Subscribes to a native event. Resolves with a function that ends the
 * subscription; rejects when the shell refuses the subscription.
 */
export async function listen<T = unknown>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  const handlerId = transformCallback<ShellEvent<T>>(handler)
  let eventId: number
  try {
    eventId = await invoke<number>('plugin:event|listen', { event, handler: handlerId })
  } catch (error) {
    unregisterCallback(handlerId)
    throw error
  }
  let active = true
  return () => {
    if (!active) return
    active = false
    unregisterCallback(handlerId)
    invoke('plugin:event|unlisten', { event, eventId }).catch(() => {
      // The handler is already forgotten on this side; nothing else to undo.
    })
  }
}
