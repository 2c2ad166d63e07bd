import { useEffect, useState } from 'react'
import licenseUrl from '../assets/license.txt?url'
import { useAppState } from '../state/AppState'
import { Lifetime } from '../state/lifetime'

const LOAD_FAILED = 'Failed to load license text.'

/**
 * The licence body, or a rejection when the answer is not the licence: a
 * failed status, or an HTML document (the shell answers a missing asset with
 * the page itself).
 */
async function licenceText(response: Response): Promise<string> {
  const type = response.headers.get('content-type') ?? ''
  if (!response.ok || type.toLowerCase().startsWith('text/html')) throw new Error(`not the licence text (${type})`)
  return response.text()
}

export function LicensePage() {
  const { navigate } = useAppState()
  const [accepted, setAccepted] = useState(false)
  const [text, setText] = useState('')

  useEffect(() => {
    const life = new Lifetime()
    fetch(licenseUrl)
      .then(licenceText)
      .then(
        (body) => {
          if (life.open) setText(body)
        },
        () => {
          if (life.open) setText(LOAD_FAILED)
        },
      )
    return () => life.end()
  }, [])

  return (
    <div className="w-full max-w-lg">
      <h1 className="font-heading text-subtitle">License Agreement</h1>
      <p className="mb-6 text-body-md text-quarro-text-secondary">
        Please read and accept the Quarro Studio license agreement to continue.
      </p>
      <div className="mb-6 max-h-64 overflow-y-auto rounded-lg border border-quarro-border-swatch bg-quarro-neutral-secondary p-4">
        <pre className="whitespace-pre-wrap font-sans text-xs leading-relaxed text-quarro-text-neutral-secondary [overflow-wrap:anywhere]">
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
