import { useEffect, useState } from 'react'
import licenseUrl from '../assets/license.txt?url'
import { useAppState } from '../state/AppState'

const LOAD_FAILED = 'Failed to load license text.'

export function LicensePage() {
  const { navigate } = useAppState()
  const [accepted, setAccepted] = useState(false)
  const [text, setText] = useState('')

  useEffect(() => {
    let open = true
    fetch(licenseUrl)
      .then((response) => response.text())
      .then(
        (body) => {
          if (open) setText(body)
        },
        () => {
          if (open) setText(LOAD_FAILED)
        },
      )
    return () => {
      open = false
    }
  }, [])

  return (
    <div className="w-full max-w-lg">
      <h1 className="font-heading text-subtitle">License Agreement</h1>
      <p className="mb-6 text-body-md text-quarro-text-secondary">
        Please read and accept the Quarro Studio license agreement to continue.
      </p>
      <div className="mb-6 max-h-64 overflow-y-auto rounded-lg border border-quarro-border-swatch bg-quarro-neutral-secondary p-4">
        <pre className="whitespace-pre-wrap font-sans text-xs leading-relaxed text-quarro-text-neutral-secondary">
          {text || 'Loading...'}
        </pre>
      </div>
      <label className="mb-6 flex cursor-pointer items-center gap-3 text-sm text-quarro-text-neutral">
        <input
          type="checkbox"
          className="h-4 w-4 accent-quarro-brand"
          checked={accepted}
          onChange={(event) => setAccepted(event.target.checked)}
        />
        I have read and agree to the Quarro Studio License Agreement
      </label>
      <button
        type="button"
        className="btn-primary w-full disabled:opacity-40"
        disabled={!accepted}
        onClick={() => navigate('questionnaire')}
      >
        Continue
      </button>
    </div>
  )
}
