import type { QsIpc } from '../src/bridge/shell/ipc'

type Answer = (args: Record<string, unknown>) => unknown

export interface Call {
  command: string
  args: Record<string, unknown>
  /**
   * Settles one macrotask after the call is answered: by then every promise
   * callback that the answer started (the page's handling of it) has run.
   */
  settled: Promise<void>
}

interface Listener {
  eventId: number
  handler: number
}

/**
 * Stands in for the transport that the native shell injects. Commands are
 * answered by the functions given to `on`; a function may throw (or return a
 * rejected promise) to make the call fail with that value. Unknown commands fail.
 */
export class FakeIpc implements QsIpc {
  readonly calls: Call[] = []
  private readonly answers = new Map<string, Answer>()
  private readonly callbacks = new Map<number, (value: unknown) => void>()
  private readonly listeners = new Map<string, Listener[]>()
  private nextId = 1
  /** When set, each event subscription waits for this before it is answered. */
  listenGate: ((event: string) => Promise<void>) | null = null

  on(command: string, answer: Answer): this {
    this.answers.set(command, answer)
    return this
  }

  invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    let settle!: () => void
    const settled = new Promise<void>((resolve) => (settle = resolve))
    // Not enumerable, so that tests can compare calls by command and arguments.
    const call = { command, args } as Call
    Object.defineProperty(call, 'settled', { value: settled })
    this.calls.push(call)
    const answer = this.answer(command, args)
    const done = () => setTimeout(settle, 0)
    answer.then(done, done)
    return answer
  }

  private async answer(command: string, args: Record<string, unknown>): Promise<unknown> {
    if (command === 'plugin:event|listen') {
      const event = args.event as string
      if (this.listenGate) await this.listenGate(event)
      const custom = this.answers.get(command)
      if (custom) await custom(args)
      const eventId = this.nextId++
      const list = this.listeners.get(event) ?? []
      list.push({ eventId, handler: args.handler as number })
      this.listeners.set(event, list)
      return eventId
    }
    if (command === 'plugin:event|unlisten') {
      const list = this.listeners.get(args.event as string) ?? []
      this.listeners.set(
        args.event as string,
        list.filter((listener) => listener.eventId !== args.eventId),
      )
      return null
    }
    const answer = this.answers.get(command)
    if (!answer) throw `unknown command ${command}`
    return await answer(args)
  }

  transformCallback(fn: (value: unknown) => void): number {
    const id = this.nextId++
    this.callbacks.set(id, fn)
    return id
  }

  unregisterCallback(id: number): void {
    this.callbacks.delete(id)
  }

  /**
   * Resolves once every call made so far, and every call those answers led
   * to, has been answered and handled by the page.
   */
  async settled(): Promise<void> {
    let seen: number
    do {
      seen = this.calls.length
      await Promise.all(this.calls.map((call) => call.settled))
    } while (this.calls.length !== seen)
  }

  /** Delivers an event to every current listener, the way the shell does. */
  emit(event: string, payload: unknown = null): void {
    for (const listener of this.listeners.get(event) ?? []) {
      this.callbacks.get(listener.handler)?.({ event, id: listener.eventId, payload })
    }
  }

  listenerCount(event: string): number {
    return (this.listeners.get(event) ?? []).filter((l) => this.callbacks.has(l.handler)).length
  }

  /** Program commands called so far, without the shell's own event plumbing. */
  commands(): string[] {
    return this.calls.map((call) => call.command).filter((command) => !command.startsWith('plugin:event|'))
  }

  callsOf(command: string): Call[] {
    return this.calls.filter((call) => call.command === command)
  }
}

export function installFakeIpc(): FakeIpc {
  const ipc = new FakeIpc()
  window.__QS_IPC__ = ipc
  return ipc
}

export function deferred<T = unknown>() {
  let resolve!: (value: T) => void
  let reject!: (reason: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

/**
 * Resolves after every promise callback queued so far, and each one that
 * those queue in turn, has run: they all run before the next macrotask.
 * For checking that something did not happen.
 */
export function afterPendingCallbacks(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0))
}
