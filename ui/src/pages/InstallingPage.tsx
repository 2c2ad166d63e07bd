import { useEffect, useRef, useState } from 'react'
import { openUrl } from '../bridge'
import { SUPPORT_URL } from '../settings'
import { useAppState } from '../state/AppState'
import { formatBytes, formatPercent, formatSpeed } from '../widgets/format'
import { TickIcon } from '../widgets/icons'
import { ProgressBar } from '../widgets/ProgressBar'
import { CCX_INSTALLING, isBusy, isDownloadView, type InstallView } from './installProgress'
import { useInstallProgress } from './useInstallProgress'

export type { InstallView } from './installProgress'
export { COMPLETION_DELAY_MS } from './useInstallProgress'

export const TIPS: readonly string[] = [
  'Quarro Studio comes with more than 500 built-in presets, so you can start shaping sounds the moment it opens.',
  'The AI-powered sound search finds the right effect when you simply describe the sound you have in mind.',
  'Live performance mode lets you trigger and layer sounds in real time, straight from your keyboard or controller.',
  'You can import your own samples and reshape them with the same engine that powers the factory sounds.',
  'Quarro Studio also runs inside your DAW as a VST3 or AU plug-in, right next to your other instruments and effects.',
  'The library holds thousands of professional sound effects, ready to drop into your next project.',
]

export const TIP_INTERVAL_MS = 5_000

const HEADINGS: Record<InstallView, { heading: string; sub: string | null }> = {
  downloading: { heading: 'Downloading Quarro Studio', sub: 'This should only take a few minutes.' },
  verifying: { heading: 'Verifying download...', sub: 'Checking file integrity.' },
  waiting: { heading: 'Installing...', sub: 'You may be asked for your password.' },
  installing: { heading: 'Installing...', sub: 'You may be asked for your password.' },
  'installing-ccx': { heading: 'Installing...', sub: 'Setting up Framesong AI for Premiere Pro' },
  complete: { heading: 'Installation complete!', sub: 'Everything is ready.' },
  error: { heading: 'Something went wrong', sub: null },
}

/** The part of an error text before its first "(", without surrounding blanks. */
export function errorSummary(text: string): string {
  const cut = text.indexOf('(')
  return (cut === -1 ? text : text.slice(0, cut)).trim()
}

export function InstallingPage() {
  const { downloadProgress } = useAppState().state
  const { view, statusLine, errorText, logLines, offlineUrl } = useInstallProgress()
  const [detailsOpen, setDetailsOpen] = useState(false)
  const [tipIndex, setTipIndex] = useState(0)
  const logEnd = useRef<HTMLDivElement>(null)

  useEffect(() => {
    const timer = setInterval(() => setTipIndex((index) => (index + 1) % TIPS.length), TIP_INTERVAL_MS)
    return () => clearInterval(timer)
  }, [])

  useEffect(() => {
    if (detailsOpen && logLines.length > 0) logEnd.current?.scrollIntoView?.({ behavior: 'smooth' })
  }, [detailsOpen, logLines])

  const { heading, sub } = HEADINGS[view]
  const downloadView = isDownloadView(view)

  return (
    <div className="w-full max-w-lg">
      {/* Each block sets the space below it: 32 px under the headings, 24 px under
          the error box, 32 px under the progress area, 16 px under the panels. */}
      <div className="mb-8">
        <h1 className="font-heading text-subtitle">{heading}</h1>
        {sub && <p className="text-body-md text-quarro-text-secondary">{sub}</p>}
      </div>

      {errorText && (
        <div role="alert" className="mb-6 rounded-lg bg-error-background p-4 text-sm text-white">
          {/* Words stay whole; only a word too long for the line breaks, anywhere in it, as in
              the log panel. A text too long for the box scrolls inside it, so that the page
              keeps to the window. */}
          <p className="max-h-24 overflow-y-auto [overflow-wrap:anywhere]">{errorSummary(errorText)}</p>
          <button type="button" className="mt-2 underline" onClick={() => void openUrl(offlineUrl)}>
            Click here to try again using the offline installer
          </button>
        </div>
      )}

      {view !== 'error' && (
        <div className="mb-8">
          {downloadView &&
            (downloadProgress ? (
              <div>
                <div className="mb-2 flex justify-between text-sm">
                  <span className="text-quarro-text-secondary">
                    {formatBytes(downloadProgress.downloaded_bytes)} / {formatBytes(downloadProgress.total_bytes)}
                  </span>
                  <span className="text-quarro-text-neutral-secondary">{formatSpeed(downloadProgress.speed_bps)}</span>
                </div>
                <ProgressBar percent={downloadProgress.percent} />
                <div className="mt-2 text-right text-sm text-quarro-text-neutral-secondary">
                  {formatPercent(downloadProgress.percent)}
                </div>
              </div>
            ) : (
              <div>
                <p className="mb-2 text-sm text-quarro-text-neutral-secondary">Preparing download...</p>
                <ProgressBar percent={0} />
              </div>
            ))}
          {isBusy(view) && (
            <div className="flex items-center gap-3">
              <div
                data-testid="spinner"
                className="h-5 w-5 animate-spin rounded-full border-2 border-quarro-brand border-t-transparent"
              />
              <span className="text-sm text-quarro-text-secondary">
                {view === 'installing-ccx' ? CCX_INSTALLING : (statusLine ?? 'Running installer...')}
              </span>
            </div>
          )}
          {view === 'complete' && (
            <div className="flex items-center gap-2 text-sm font-medium text-green-400">
              <TickIcon size={24} strokeWidth={2} />
              Installed successfully
            </div>
          )}
        </div>
      )}

      {!detailsOpen && view !== 'error' && (
        <div className="mb-4 rounded-lg bg-quarro-neutral-secondary p-5">
          <div className="text-xs font-medium uppercase tracking-wider text-quarro-brand">Did you know?</div>
          <p data-testid="tip" className="text-sm leading-relaxed text-quarro-text-neutral-secondary">
            {TIPS[tipIndex]}
          </p>
        </div>
      )}

      {detailsOpen && (
        <div
          data-testid="log-panel"
          className="mb-4 max-h-48 overflow-y-auto rounded-lg border border-quarro-border-swatch bg-black/30 p-3 font-mono text-xs"
        >
          {/* The panel scrolls only downwards: a word or a path too long for its line breaks
              anywhere in it, while every other word stays whole. The log lines keep their own
              spacing. */}
          {errorText && <div className="text-white/70 [overflow-wrap:anywhere]">{errorText}</div>}
          {!errorText && logLines.length === 0 && (
            <div className="text-quarro-text-neutral-secondary">
              {isBusy(view) ? 'Waiting for installer output...' : 'No log output yet.'}
            </div>
          )}
          {logLines.map((line, i) => (
            <div key={i} className="whitespace-pre-wrap text-quarro-text-neutral-secondary [overflow-wrap:anywhere]">
              {line}
            </div>
          ))}
          <div ref={logEnd} />
        </div>
      )}

      {detailsOpen && view === 'error' && (
        <p className="mb-4 text-center text-xs text-quarro-text-neutral-secondary">
          Still having trouble?{' '}
          <button
            type="button"
            className="underline hover:text-quarro-text-neutral"
            onClick={() => void openUrl(SUPPORT_URL)}
          >
            Contact support
          </button>
        </p>
      )}

      {!downloadView && (
        <button
          type="button"
          className="w-full text-center text-xs text-quarro-text-neutral-secondary hover:text-quarro-text-neutral"
          onClick={() => setDetailsOpen((open) => !open)}
        >
          {detailsOpen ? 'Hide details' : 'View details'}
        </button>
      )}
    </div>
  )
}
