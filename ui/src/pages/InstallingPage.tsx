import { useEffect, useRef, useState } from 'react'
import { FAILED_SUBSCRIPTION, invokeCommand, listenEvent, openUrl, type Unsubscribe } from '../bridge'
import { OFFLINE_INSTALLER_URLS, SUPPORT_URL } from '../settings'
import { useAppState } from '../state/AppState'
import type { DownloadProgressEvent, InstallerEvent, Phase } from '../state/types'
import { formatBytes, formatPercent, formatSpeed } from '../widgets/format'
import { TickIcon } from '../widgets/icons'
import { ProgressBar } from '../widgets/ProgressBar'

export type InstallView =
  'downloading' | 'verifying' | 'waiting' | 'installing-ccx' | 'installing' | 'complete' | 'error'

export const TIPS: readonly string[] = [
  'Quarro Studio comes with more than 500 built-in presets, so you can start shaping sounds the moment it opens.',
  'The AI-powered sound search finds the right effect when you simply describe the sound you have in mind.',
  'Live performance mode lets you trigger and layer sounds in real time, straight from your keyboard or controller.',
  'You can import your own samples and reshape them with the same engine that powers the factory sounds.',
  'Quarro Studio also runs inside your DAW as a VST3 or AU plug-in, right next to your other instruments and effects.',
  'The library holds thousands of professional sound effects, ready to drop into your next project.',
]

export const TIP_INTERVAL_MS = 5_000
export const COMPLETION_DELAY_MS = 1_000

const HEADINGS: Record<InstallView, { heading: string; sub: string | null }> = {
  downloading: { heading: 'Downloading Quarro Studio', sub: 'This should only take a few minutes.' },
  verifying: { heading: 'Verifying download...', sub: 'Checking file integrity.' },
  waiting: { heading: 'Installing...', sub: 'You may be asked for your password.' },
  installing: { heading: 'Installing...', sub: 'You may be asked for your password.' },
  'installing-ccx': { heading: 'Installing...', sub: 'Setting up Framesong AI for Premiere Pro' },
  complete: { heading: 'Installation complete!', sub: 'Everything is ready.' },
  error: { heading: 'Something went wrong', sub: null },
}

const CCX_INSTALLING = 'Installing Premiere Pro extension...'

function initialView(phase: Phase): InstallView {
  switch (phase) {
    case 'downloaded':
      return 'waiting'
    case 'download-error':
      return 'error'
    case 'verifying':
      return 'verifying'
    default:
      return 'downloading'
  }
}

/** The part of an error text before its first "(", without surrounding blanks. */
export function errorSummary(text: string): string {
  const cut = text.indexOf('(')
  return (cut === -1 ? text : text.slice(0, cut)).trim()
}

const isBusy = (view: InstallView) => view === 'waiting' || view === 'installing' || view === 'installing-ccx'

export function InstallingPage() {
  const { state, setDownloadProgress, setPhase, setCcxError, navigate } = useAppState()
  const { phase, error, downloadProgress } = state

  const [view, setView] = useState<InstallView>(() => initialView(phase))
  const [statusLine, setStatusLine] = useState<string | null>(null)
  const [errorText, setErrorText] = useState<string | null>(phase === 'download-error' ? error : null)
  const [logLines, setLogLines] = useState<string[]>([])
  const [detailsOpen, setDetailsOpen] = useState(false)
  const [tipIndex, setTipIndex] = useState(0)
  const [offlineUrl, setOfflineUrl] = useState<string>(OFFLINE_INSTALLER_URLS.macos)
  const installStarted = useRef(false)
  const logEnd = useRef<HTMLDivElement>(null)

  const appendLog = (...lines: string[]) => setLogLines((current) => [...current, ...lines])

  // Adjusted while rendering so that the view follows the page state at once:
  // a download error recorded before (or while) this page is shown, and a
  // download that finished on an earlier page or while this one is open.
  if (phase === 'download-error' && error && !errorText) {
    setErrorText(error)
    setView('error')
  }
  if (phase === 'downloaded' && (view === 'downloading' || view === 'verifying')) {
    setView('waiting')
  }

  useEffect(() => {
    invokeCommand<unknown>('get_platform_info').then(
      (platform) => {
        if (typeof platform === 'object' && platform !== null && (platform as { os?: unknown }).os === 'windows') {
          setOfflineUrl(OFFLINE_INSTALLER_URLS.windows)
        }
      },
      () => {
        // The macOS address stays behind the offline installer link.
      },
    )
  }, [])

  useEffect(() => {
    const timer = setInterval(() => setTipIndex((index) => (index + 1) % TIPS.length), TIP_INTERVAL_MS)
    return () => clearInterval(timer)
  }, [])

  useEffect(() => {
    let open = true
    const subscriptions: Unsubscribe[] = []

    const handlers: [string, (payload: unknown) => void][] = [
      ['download-progress', (payload) => setDownloadProgress(payload as DownloadProgressEvent)],
      [
        'download-complete',
        () => {
          setPhase('downloaded')
          setView('waiting')
        },
      ],
      [
        'download-error',
        (payload) => {
          setErrorText(payload as string)
          setView('error')
        },
      ],
      ['download-verifying', () => setView('verifying')],
      [
        'installer-progress',
        (payload) => {
          const { phase: runPhase, message } = payload as InstallerEvent
          setStatusLine(message)
          if (runPhase === 'complete') {
            setView('complete')
            setPhase('complete')
            setTimeout(() => navigate('complete'), COMPLETION_DELAY_MS)
          } else if (runPhase === 'error' || runPhase === 'cancelled') {
            setErrorText(message)
            setView('error')
          } else {
            setView('installing')
          }
        },
      ],
      [
        'installer-log',
        (payload) => {
          if (Array.isArray(payload)) appendLog(...payload.map(String))
        },
      ],
      [
        'ccx-download-error',
        (payload) => {
          const text = typeof payload === 'string' ? payload : 'Premiere extension download failed'
          appendLog(`⚠ CCX download: ${text}`)
        },
      ],
      [
        'ccx-install-progress',
        (payload) => {
          const text = typeof payload === 'string' ? payload : 'Premiere extension installation update'
          setStatusLine(text)
          appendLog(text)
        },
      ],
    ]

    async function subscribe() {
      for (const [name, handle] of handlers) {
        const unsubscribe = await listenEvent(name, (event) => {
          if (open) handle(event.payload)
        })
        if (!open) {
          unsubscribe()
          return
        }
        if (unsubscribe === FAILED_SUBSCRIPTION) return
        subscriptions.push(unsubscribe)
      }
    }
    void subscribe()

    return () => {
      open = false
      for (const unsubscribe of subscriptions) unsubscribe()
    }
  }, [setDownloadProgress, setPhase, navigate])

  // Starts the installation once the installer is in place; at most once per visit.
  useEffect(() => {
    if (view !== 'waiting' || installStarted.current) return
    installStarted.current = true
    const { installChoices, contentLocation, persona } = state

    async function runInstall() {
      setView('installing')
      setLogLines([])

      if (installChoices.premiere_ccx) {
        setView('installing-ccx')
        setStatusLine(CCX_INSTALLING)
        appendLog(CCX_INSTALLING)
        try {
          await invokeCommand('install_ccx')
          appendLog('✓ Premiere Pro extension installed successfully')
        } catch (e) {
          console.error('CCX installation failed:', e)
          const text = typeof e === 'string' ? e : String(e)
          appendLog(
            `⚠ Premiere Pro extension installation failed: ${text}`,
            'You can install the extension manually later from Adobe Exchange',
          )
          setCcxError(text)
        }
      }

      setView('installing')
      try {
        await invokeCommand('run_installer', { choices: installChoices, contentLocation, persona })
      } catch (e) {
        setErrorText(typeof e === 'string' ? e : 'Installation failed')
        setView('error')
      }
    }
    void runInstall()
  }, [view, state, setCcxError])

  useEffect(() => {
    if (detailsOpen && logLines.length > 0) logEnd.current?.scrollIntoView?.({ behavior: 'smooth' })
  }, [detailsOpen, logLines])

  const { heading, sub } = HEADINGS[view]
  const downloadView = view === 'downloading' || view === 'verifying'

  return (
    <div className="w-full max-w-lg">
      <h1 className="font-heading text-subtitle">{heading}</h1>
      {sub && <p className="text-body-md text-quarro-text-secondary">{sub}</p>}

      {errorText && (
        <div role="alert" className="mt-6 rounded-lg bg-error-background p-4 text-sm text-white">
          <p>{errorSummary(errorText)}</p>
          <button type="button" className="mt-2 underline" onClick={() => void openUrl(offlineUrl)}>
            Click here to try again using the offline installer
          </button>
        </div>
      )}

      <div className="mt-8">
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

      {!detailsOpen && view !== 'error' && (
        <div className="mt-4 rounded-lg bg-quarro-neutral-secondary p-5">
          <div className="text-xs font-medium uppercase tracking-wider text-quarro-brand">Did you know?</div>
          <p data-testid="tip" className="text-sm leading-relaxed text-quarro-text-neutral-secondary">
            {TIPS[tipIndex]}
          </p>
        </div>
      )}

      {detailsOpen && (
        <div
          data-testid="log-panel"
          className="mt-4 max-h-48 overflow-y-auto rounded-lg border border-quarro-border-swatch bg-black/30 p-3 font-mono text-xs"
        >
          {errorText && <div className="break-all text-white/70">{errorText}</div>}
          {!errorText && logLines.length === 0 && (
            <div className="text-quarro-text-neutral-secondary">
              {isBusy(view) ? 'Waiting for installer output...' : 'No log output yet.'}
            </div>
          )}
          {logLines.map((line, i) => (
            <div key={i} className="whitespace-pre-wrap text-quarro-text-neutral-secondary">
              {line}
            </div>
          ))}
          <div ref={logEnd} />
        </div>
      )}

      {detailsOpen && view === 'error' && (
        <p className="mt-4 text-center text-xs text-quarro-text-neutral-secondary">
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
          className="mt-4 w-full text-center text-xs text-quarro-text-neutral-secondary hover:text-quarro-text-neutral"
          onClick={() => setDetailsOpen((open) => !open)}
        >
          {detailsOpen ? 'Hide details' : 'View details'}
        </button>
      )}
    </div>
  )
}
