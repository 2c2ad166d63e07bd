import { invokeCommand } from '../bridge'
import type { EventTable } from '../bridge/subscribe'
import type { AppActions } from './AppState'
import type { DownloadProgressEvent, RequestedDownload } from './types'

export type DownloadActions = Pick<AppActions, 'setPhase' | 'setError' | 'markDownloadRequested'>

/** Text recorded for a start that the shell itself failed (not the back end's own text). */
export const START_FAILED = 'Download error: the download could not be started'

/** Text recorded for a "download-error" event that carries no text of its own (none, or an empty one). */
export const DOWNLOAD_FAILED = 'Download error: the download failed'

/** The installer download's error text of a "download-error" payload. */
export function downloadErrorText(payload: unknown): string {
  return typeof payload === 'string' && payload !== '' ? payload : DOWNLOAD_FAILED
}

/** An event of the installer download, its payload read. */
export type DownloadEvent =
  | { type: 'download-progress'; progress: DownloadProgressEvent }
  | { type: 'download-complete' }
  | { type: 'download-verifying' }
  | { type: 'download-error'; text: string }

export type DownloadEventName = DownloadEvent['type']

/** How each event of the installer download reads its payload. */
const DOWNLOAD_EVENTS: {
  readonly [K in DownloadEventName]: (payload: unknown) => Extract<DownloadEvent, { type: K }>
} = {
  'download-progress': (payload) => ({ type: 'download-progress', progress: payload as DownloadProgressEvent }),
  'download-complete': () => ({ type: 'download-complete' }),
  'download-verifying': () => ({ type: 'download-verifying' }),
  'download-error': (payload) => ({ type: 'download-error', text: downloadErrorText(payload) }),
}

/**
 * The subscriptions to the named download events, in the order given; each
 * hands `handle` its event read, and the payload as it came.
 */
export function downloadEventTable(
  names: readonly DownloadEventName[],
  handle: (event: DownloadEvent, payload: unknown) => void,
): EventTable {
  return names.map((name) => [name, (payload: unknown) => handle(DOWNLOAD_EVENTS[name](payload), payload)] as const)
}

export type DownloadStateActions = Pick<AppActions, 'setDownloadProgress' | 'setPhase' | 'setError'>

/** What an event of the installer download records in the page state. */
export function recordDownloadEvent(actions: DownloadStateActions, event: DownloadEvent): void {
  switch (event.type) {
    case 'download-progress':
      actions.setDownloadProgress(event.progress)
      return
    case 'download-complete':
      actions.setPhase('downloaded')
      return
    case 'download-verifying':
      actions.setPhase('verifying')
      return
    case 'download-error':
      actions.setPhase('download-error')
      actions.setError(event.text)
      return
  }
}

/**
 * Asks the back end to start the requested downloads without waiting for its
 * answer, and records them as requested.
 *
 * A refused start sends no event. When the call asked for the installer, its
 * text is recorded as the installer download's error: the installing page then
 * shows it instead of waiting for a download that never runs (the back end
 * starts the installer first, so in a call for both the refusal is taken as the
 * installer's). A refused start of the extension alone records nothing: the
 * extension's status is left waiting, "install_ccx" fails when its wait ends,
 * and the installation goes on without the extension.
 */
export function startDownloads(actions: DownloadActions, { installer, ccx }: RequestedDownload): void {
  if (installer) actions.setPhase('downloading')
  invokeCommand('start_installer_download', { includeInstaller: installer, includeCcx: ccx }).catch(
    (error: unknown) => {
      if (!installer) {
        console.warn('Extension download start failed:', error)
        return
      }
      console.error('Download start failed:', error)
      actions.setPhase('download-error')
      actions.setError(typeof error === 'string' ? error : START_FAILED)
    },
  )
  actions.markDownloadRequested({ ...(installer && { installer }), ...(ccx && { ccx }) })
}
