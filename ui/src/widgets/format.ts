const MIB = 1_048_576

function isMissing(value: number | null | undefined): value is null | undefined {
  return typeof value !== 'number' || Number.isNaN(value)
}

/** Rounds to one decimal, halves upwards, and always writes the decimal. */
function oneDecimal(value: number): string {
  return (Math.round(value * 10) / 10).toFixed(1)
}

/** "300 MB" up to 1024 MiB inclusive, "1.2 GB" above it. */
export function formatBytes(bytes?: number | null): string {
  if (isMissing(bytes) || bytes === 0) return '0 MB'
  const mib = bytes / MIB
  if (mib > 1024) return `${oneDecimal(mib / 1024)} GB`
  return `${Math.round(mib)} MB`
}

/** "5.0 MB/s"; empty when no rate is known. */
export function formatSpeed(bytesPerSecond?: number | null): string {
  if (isMissing(bytesPerSecond) || bytesPerSecond === 0) return ''
  return `${oneDecimal(bytesPerSecond / MIB)} MB/s`
}

/** A percentage as shown in text: rounded to a whole number, halves upwards. */
export function formatPercent(percent?: number | null): string {
  return `${isMissing(percent) ? 0 : Math.round(percent)}%`
}

export function clampPercent(percent?: number | null): number {
  if (isMissing(percent)) return 0
  return Math.min(100, Math.max(0, percent))
}
