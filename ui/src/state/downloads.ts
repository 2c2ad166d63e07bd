import { invokeCommand } from '../bridge'
import type { AppActions } from './AppState'
import type { RequestedDownload } from './types'

export type DownloadActions = Pick<AppActions, 'setPhase' | 'setError' | 'markDownloadRequested'>

/** Text recorded for a start that the shell itself failed (not the back end's own text). */
export const START_FAILED = 'Download error: the download could not be started'

/**
 * Asks the back end to start the requested downloads without waiting for its
 * answer, and records them as requested. A start that the back end refuses
 * sends no event, so its text is recorded as the download's error: the
 * installing page then shows it instead of waiting for a download that never runs.
 */
export function startDownloads(actions: DownloadActions, { installer, ccx }: RequestedDownload): void {
  if (installer) actions.setPhase('downloading')
  invokeCommand('start_installer_download', { includeInstaller: installer, includeCcx: ccx }).catch(
    (error: unknown) => {
      console.error('Download start failed:', error)
      actions.setPhase('download-error')
      actions.setError(typeof error === 'string' ? error : START_FAILED)
    },
  )
  actions.markDownloadRequested({ ...(installer && { installer }), ...(ccx && { ccx }) })
}
