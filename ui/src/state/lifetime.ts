import { useCallback, useEffect, useRef } from 'react'

/**
 * The life of one effect: open until the effect is cleaned up. Answers that
 * arrive later are dropped by checking `open`; work registered with `onEnd`
 * (ending subscriptions) runs once, when the effect ends or at once if it already has.
 */
export class Lifetime {
  private ended = false
  private readonly cleanups: (() => void)[] = []

  get open(): boolean {
    return !this.ended
  }

  onEnd(cleanup: () => void): void {
    if (this.ended) cleanup()
    else this.cleanups.push(cleanup)
  }

  end(): void {
    if (this.ended) return
    this.ended = true
    for (const cleanup of this.cleanups.splice(0)) cleanup()
  }
}

/**
 * The life of the calling component: open from its mount until it unmounts.
 * Handlers that await an answer take it when they start and drop the answer
 * once it has ended, so nothing a component started moves the page after it has gone.
 */
export function usePageLifetime(): () => Lifetime {
  const current = useRef<Lifetime>(null)
  useEffect(() => {
    // A life taken before the mount is kept; a remount (React's development
    // checks) gets a new one, since the old one ended with the first unmount.
    const life = current.current?.open ? current.current : new Lifetime()
    current.current = life
    return () => life.end()
  }, [])
  return useCallback(() => (current.current ??= new Lifetime()), [])
}
