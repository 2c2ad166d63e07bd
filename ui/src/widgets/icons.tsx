export const TICK_PATH = 'M5 13l4 4L19 7'

interface IconProps {
  size: number
  strokeWidth: number
  className?: string
}

export function TickIcon({ size, strokeWidth, className }: IconProps) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={strokeWidth}
      strokeLinecap="round"
      strokeLinejoin="round"
      className={className}
      aria-hidden="true"
    >
      <path d={TICK_PATH} />
    </svg>
  )
}
