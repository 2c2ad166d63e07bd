import { Fragment } from 'react'
import { TickIcon } from './icons'

export interface Step {
  id: string
  label: string
}

type StepState = 'done' | 'current' | 'upcoming'

const DISC: Record<StepState, string> = {
  done: 'bg-quarro-brand text-white',
  current: 'bg-quarro-brand text-white',
  upcoming: 'bg-quarro-neutral-secondary text-quarro-text-neutral-secondary',
}

const LABEL: Record<StepState, string> = {
  done: 'text-quarro-text-secondary',
  current: 'text-white font-medium',
  upcoming: 'text-quarro-text-neutral-secondary',
}

export function StepIndicator({ steps, currentIndex }: { steps: readonly Step[]; currentIndex: number }) {
  return (
    <div className="flex items-center justify-center gap-2">
      {steps.map((step, i) => {
        const state: StepState = i < currentIndex ? 'done' : i === currentIndex ? 'current' : 'upcoming'
        return (
          <Fragment key={step.id}>
            <div className="flex items-center gap-2" data-step={step.id} data-state={state}>
              <div
                className={`flex h-6 w-6 items-center justify-center rounded-full text-xs font-medium transition-colors ${DISC[state]}`}
              >
                {state === 'done' ? <TickIcon size={14} strokeWidth={3} /> : i + 1}
              </div>
              <span className={`text-sm transition-colors ${LABEL[state]}`}>{step.label}</span>
            </div>
            {i < steps.length - 1 && (
              <div
                data-testid="step-connector"
                className={`h-px w-8 transition-colors ${i < currentIndex ? 'bg-quarro-brand' : 'bg-quarro-border-swatch'}`}
              />
            )}
          </Fragment>
        )
      })}
    </div>
  )
}
