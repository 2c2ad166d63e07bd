export const TICK_PATH = 'M5 13l4 4L19 7'

interface StrokeIconProps {
  path: string
  size: number
  strokeWidth: number
  className?: string
}

// A line drawing in a 24-unit box, in the current text colour, hidden from assistive technology.
export function StrokeIcon({ path, size, strokeWidth, className }: StrokeIconProps) {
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
      <path d={path} />
    </svg>
  )
}

export function TickIcon(props: Omit<StrokeIconProps, 'path'>) {
  return <StrokeIcon path={TICK_PATH} {...props} />
}
