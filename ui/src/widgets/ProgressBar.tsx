import { clampPercent } from './format'

export function ProgressBar({ percent }: { percent: number | undefined | null }) {
  const p = clampPercent(percent)
  return (
    <div className="h-2 w-full overflow-hidden rounded-full bg-quarro-neutral-secondary">
      <div
        data-testid="progress-fill"
        className="h-full rounded-full bg-quarro-brand transition-all duration-300 ease-out"
        style={{ width: `${p}%` }}
      />
    </div>
  )
}
