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
