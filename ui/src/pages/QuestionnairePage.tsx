import { useState } from 'react'
import { useAppState } from '../state/AppState'

export interface Persona {
  id: string
  label: string
  description: string
}

export const PERSONAS: readonly Persona[] = [
  {
    id: 'pro_sound_designer',
    label: 'Pro Sound Designer / Sound Editor',
    description: 'Professional sound design and editing',
  },
  { id: 'film_video_editor', label: 'Film / Video Editor', description: 'Editing video and film content' },
  { id: 'filmmaker', label: 'Filmmaker', description: 'Creating films and video projects' },
  { id: 'content_creator', label: 'Content Creator', description: 'Making videos, podcasts, or streams' },
  { id: 'composer', label: 'Composer', description: 'Writing music and scores' },
  { id: 'music_producer', label: 'Music Producer', description: 'Producing and creating music' },
  { id: 'hobbyist', label: 'Hobbyist / Enthusiast', description: 'Exploring and learning audio' },
]

export function QuestionnairePage() {
  const { navigate, setPersona } = useAppState()
  const [selected, setSelected] = useState<string | null>(null)

  function proceed() {
    if (!selected) return
    setPersona(selected)
    navigate('configuration')
  }

  return (
    <div className="w-full max-w-2xl">
      <h1 className="font-heading text-subtitle">What best describes your role?</h1>
      <p className="mb-8 text-body-md text-quarro-text-secondary">Help us personalize your experience.</p>
      <div className="mb-6 grid grid-cols-3 gap-3">
        {PERSONAS.map((persona) => {
          const chosen = persona.id === selected
          return (
            <button
              key={persona.id}
              type="button"
              aria-pressed={chosen}
              onClick={() => setSelected(persona.id)}
              className={`flex flex-col justify-start rounded-lg border p-3 text-left transition-colors ${
                chosen
                  ? 'border-quarro-brand bg-quarro-brand/10'
                  : 'border-quarro-border-swatch bg-quarro-neutral-secondary hover:bg-quarro-neutral-tertiary-hover'
              }`}
            >
              <div className="text-sm font-medium">{persona.label}</div>
              <div className="mt-1 text-xs text-quarro-text-neutral-secondary">{persona.description}</div>
            </button>
          )
        })}
      </div>
      {/* The hint's line keeps its place once a role is chosen, so the column does not move. */}
      <div className="mb-3 h-4">
        {!selected && (
          <p className="text-center text-xs text-quarro-text-neutral-secondary">Select an option to continue.</p>
        )}
      </div>
      {/* Centred at its own width: a full-width button would reach under the corner download ring. */}
      <button
        type="button"
        className="btn-primary mx-auto block disabled:cursor-not-allowed disabled:opacity-40"
        disabled={!selected}
        onClick={proceed}
      >
        Continue
      </button>
    </div>
  )
}
