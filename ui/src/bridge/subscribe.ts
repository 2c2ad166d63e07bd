import { FAILED_SUBSCRIPTION, listenEvent } from '.'
import type { Lifetime } from '../state/lifetime'

export type EventTable = readonly (readonly [name: string, handle: (payload: unknown) => void])[]

/**
 * Subscribes to the events of the table in its order, each subscription made
 * before the next is asked for, and stops at the first one that fails (those
 * made stay). Handlers run only while `life` is open; every subscription ends with it.
 * Resolves once the subscriptions are made, or when `life` ended first.
 */
export async function subscribeInOrder(table: EventTable, life: Lifetime): Promise<void> {
  for (const [name, handle] of table) {
    const unsubscribe = await listenEvent(name, (event) => {
      if (life.open) handle(event.payload)
    })
    life.onEnd(unsubscribe)
    if (!life.open || unsubscribe === FAILED_SUBSCRIPTION) return
  }
}
