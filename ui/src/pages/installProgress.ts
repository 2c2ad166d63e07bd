// What the installing page shows: a record that the installer's events and the
// install routine move by one pure step function, seen through the page state's
// download phase and error.
import { isRecord } from '../bridge'
import { downloadErrorText, type DownloadEvent } from '../state/downloads'
import type { InstallerEvent, Phase } from '../state/types'

export type InstallView =
  'downloading' | 'verifying' | 'waiting' | 'installing-ccx' | 'installing' | 'complete' | 'error'

export interface InstallProgress {
  view: InstallView
  statusLine: string | null
  errorText: string | null
  logLines: readonly string[]
}

/** The page state's part in what the page shows. */
export interface RecordedDownload {
  phase: Phase
  error: string | null
}

export type InstallStep =
  | DownloadEvent
  | { type: 'installer-progress'; payload: unknown }
  | { type: 'installer-log'; payload: unknown }
  | { type: 'ccx-download-error'; payload: unknown }
  | { type: 'ccx-install-progress'; payload: unknown }
  /** The steps of the install routine. */
  | { type: 'install-started' }
  | { type: 'ccx-install-started' }
  | { type: 'ccx-installed' }
  | { type: 'ccx-install-failed'; text: string }
  | { type: 'installer-started' }
  | { type: 'installer-failed'; error: unknown }

export const CCX_INSTALLING = 'Installing Premiere Pro extension...'
export const CCX_INSTALLED = '✓ Premiere Pro extension installed successfully'
export const CCX_FAILED_PREFIX = '⚠ Premiere Pro extension installation failed: '
export const CCX_MANUAL_HINT = 'You can install the extension manually later from Adobe Exchange'
export const CCX_DOWNLOAD_PREFIX = '⚠ CCX download: '
export const CCX_DOWNLOAD_FAILED = 'Premiere extension download failed'
export const CCX_INSTALL_UPDATE = 'Premiere extension installation update'
export const INSTALLATION_FAILED = 'Installation failed'

/** The installer's phase that a finished run reports. */
export const RUN_COMPLETE = 'complete'

const text = (payload: unknown, fallback: string) => (typeof payload === 'string' ? payload : fallback)

/** An "installer-progress" payload as an event, or null when it is not a record. */
export function installerEvent(payload: unknown): InstallerEvent | null {
  if (!isRecord(payload)) return null
  return { phase: text(payload.phase, ''), message: text(payload.message, '') }
}

export const isBusy = (view: InstallView) => view === 'waiting' || view === 'installing' || view === 'installing-ccx'
export const isDownloadView = (view: InstallView) => view === 'downloading' || view === 'verifying'

export const INITIAL_INSTALL_PROGRESS: InstallProgress = {
  view: 'downloading',
  statusLine: null,
  errorText: null,
  logLines: [],
}

/**
 * What the page shows: a download error recorded in the page state (on an
 * earlier page, or a start of the installer that the back end refused) shows in
 * the error view, and a download finished elsewhere lets the install begin.
 */
export function shownProgress(progress: InstallProgress, { phase, error }: RecordedDownload): InstallProgress {
  if (progress.view === 'error') return progress
  if (error || phase === 'download-error') {
    return { ...progress, view: 'error', errorText: progress.errorText ?? downloadErrorText(error) }
  }
  if (phase === 'downloaded' && isDownloadView(progress.view)) return { ...progress, view: 'waiting' }
  if (phase === 'verifying' && progress.view === 'downloading') return { ...progress, view: 'verifying' }
  return progress
}

function withError(state: InstallProgress, errorText: string): InstallProgress {
  return { ...state, errorText, view: 'error' }
}

function moveTo(state: InstallProgress, view: InstallView): InstallProgress {
  // The error view is final: nothing follows an error of the download or the installer run.
  return state.view === 'error' ? state : { ...state, view }
}

function withLog(state: InstallProgress, ...lines: string[]): InstallProgress {
  return { ...state, logLines: [...state.logLines, ...lines] }
}

export function installStep(state: InstallProgress, step: InstallStep): InstallProgress {
  switch (step.type) {
    case 'download-progress':
      // The page state holds the figures.
      return state
    case 'download-verifying':
      return moveTo(state, 'verifying')
    case 'download-complete':
      // Once the install has begun, a repeated completion changes nothing.
      return isDownloadView(state.view) ? moveTo(state, 'waiting') : state
    case 'download-error':
      return withError(state, step.text)
    case 'installer-progress': {
      const event = installerEvent(step.payload)
      if (!event) return state
      const next = { ...state, statusLine: event.message }
      switch (event.phase) {
        case RUN_COMPLETE:
          return moveTo(next, 'complete')
        case 'error':
        case 'cancelled':
          return withError(next, event.message)
        default:
          return moveTo(next, 'installing')
      }
    }
    case 'installer-log':
      return Array.isArray(step.payload) ? withLog(state, ...step.payload.map(String)) : state
    case 'ccx-download-error':
      return withLog(state, CCX_DOWNLOAD_PREFIX + text(step.payload, CCX_DOWNLOAD_FAILED))
    case 'ccx-install-progress': {
      const line = text(step.payload, CCX_INSTALL_UPDATE)
      return withLog({ ...state, statusLine: line }, line)
    }
    case 'install-started':
      // Lines gathered before the install are dropped.
      return { ...moveTo(state, 'installing'), logLines: [] }
    case 'ccx-install-started':
      return withLog({ ...moveTo(state, 'installing-ccx'), statusLine: CCX_INSTALLING }, CCX_INSTALLING)
    case 'ccx-installed':
      return withLog(state, CCX_INSTALLED)
    case 'ccx-install-failed':
      return withLog(state, CCX_FAILED_PREFIX + step.text, CCX_MANUAL_HINT)
    case 'installer-started':
      return moveTo(state, 'installing')
    case 'installer-failed':
      return withError(state, text(step.error, INSTALLATION_FAILED))
  }
}
