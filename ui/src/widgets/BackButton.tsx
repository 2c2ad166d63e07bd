import { StrokeIcon } from './icons'

export function BackButton({ onClick }: { onClick?: () => void }) {
  if (!onClick) return null
  return (
    <button
      type="button"
      aria-label="Go back"
      onClick={onClick}
      className="absolute left-6 top-6 z-10 flex h-8 w-8 items-center justify-center rounded-md text-white/40 transition-colors hover:bg-white/10 hover:text-white/70"
    >
      <StrokeIcon path="M15.75 19.5L8.25 12l7.5-7.5" size={20} strokeWidth={2} />
    </button>
  )
}
