import { useState } from 'react'
import { clampPercent, formatPercent } from './format'
import { TickIcon } from './icons'

const STROKE_WIDTH = 3
const TRACK_COLOUR = 'rgba(255,255,255,0.15)'
const ARC_COLOUR = '#376cf5'
const COMPLETE_COLOUR = '#4ade80'

export function ringGeometry(size: number, percent: number | undefined | null, complete: boolean) {
  const p = clampPercent(percent)
  const radius = (size - STROKE_WIDTH) / 2
  const circumference = 2 * Math.PI * radius
  const dashOffset = complete ? 0 : circumference - (p / 100) * circumference
  return { radius, circumference, dashOffset }
}

interface ProgressRingProps {
  percent: number | undefined | null
  label: string
  size?: number
  complete?: boolean
}

export function ProgressRing({ percent, label, size = 40, complete = false }: ProgressRingProps) {
  const [hovered, setHovered] = useState(false)
  const { radius, circumference, dashOffset } = ringGeometry(size, percent, complete)
  const centre = size / 2
  const text = formatPercent(clampPercent(percent))

  return (
    <div
      className="relative"
      style={{ width: size, height: size }}
      role="img"
      aria-label={`Download progress: ${text}`}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
    >
      <svg width={size} height={size} className="-rotate-90">
        <circle cx={centre} cy={centre} r={radius} fill="none" stroke={TRACK_COLOUR} strokeWidth={STROKE_WIDTH} />
        <circle
          data-testid="ring-arc"
          cx={centre}
          cy={centre}
          r={radius}
          fill="none"
          stroke={complete ? COMPLETE_COLOUR : ARC_COLOUR}
          strokeWidth={STROKE_WIDTH}
          strokeLinecap="round"
          strokeDasharray={circumference}
          strokeDashoffset={dashOffset}
          style={{ transition: 'stroke-dashoffset 0.3s ease-out' }}
        />
      </svg>
      <div className="absolute inset-0 flex items-center justify-center">
        {complete ? (
          <TickIcon size={0.42 * size} strokeWidth={3} className="text-green-400" />
        ) : (
          <span className="font-medium" style={{ fontSize: Math.max(9, 0.14 * size), color: 'rgba(255,255,255,0.7)' }}>
            {text}
          </span>
        )}
      </div>
      {hovered && label !== '' && (
        <div
          role="tooltip"
          className="pointer-events-none absolute bottom-full right-0 z-10 mb-2 whitespace-nowrap rounded bg-black/80 px-2 py-1 text-xs text-white/80"
        >
          {label}
        </div>
      )}
    </div>
  )
}
