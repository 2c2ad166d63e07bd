import { useEffect, useReducer, useRef } from 'react'
import { invokeCommand } from '../bridge'
import { subscribeInOrder, type EventTable } from '../bridge/subscribe'
import { useAppState } from '../state/AppState'
import { Lifetime } from '../state/lifetime'
import type { DownloadProgressEvent } from '../state/types'
import {
  INITIAL_INSTALL_PROGRESS,
  installStep,
  RUN_COMPLETE,
  shownProgress,
  type InstallProgress,
} from './installProgress'

export const COMPLETION_DELAY_MS = 1_000

/**
 * Follows the download and the installation for the installing page: the page
 * state's download phase, the installer's eight events, and the install
 * routine, which starts once the installer is in place (at most once).
 */
export function useInstallProgress(): InstallProgress {
  const { state, setDownloadProgress, setPhase, setCcxError, navigate } = useAppState()
  const { phase, error } = state
  const [fromEvents, dispatch] = useReducer(installStep, INITIAL_INSTALL_PROGRESS)
  const progress = shownProgress(fromEvents, { phase, error })
  const installStarted = useRef(false)

  useEffect(() => {
    const life = new Lifetime()
    const events: EventTable = [
      ['download-progress', (payload) => setDownloadProgress(payload as DownloadProgressEvent)],
      [
        'download-complete',
        () => {
          setPhase('downloaded')
          dispatch({ type: 'download-complete' })
        },
      ],
      ['download-error', (payload) => dispatch({ type: 'download-error', payload })],
      ['download-verifying', () => dispatch({ type: 'download-verifying' })],
      [
        'installer-progress',
        (payload) => {
          dispatch({ type: 'installer-progress', payload })
          if ((payload as { phase?: unknown } | null)?.phase === RUN_COMPLETE) {
            setPhase('complete')
            setTimeout(() => navigate('complete'), COMPLETION_DELAY_MS)
          }
        },
      ],
      ['installer-log', (payload) => dispatch({ type: 'installer-log', payload })],
      ['ccx-download-error', (payload) => dispatch({ type: 'ccx-download-error', payload })],
      ['ccx-install-progress', (payload) => dispatch({ type: 'ccx-install-progress', payload })],
    ]
    void subscribeInOrder(events, life)
    return () => life.end()
  }, [setDownloadProgress, setPhase, navigate])

  const { installChoices, contentLocation, persona } = state
  useEffect(() => {
    if (progress.view !== 'waiting' || installStarted.current) return
    installStarted.current = true

    async function runInstall() {
      dispatch({ type: 'install-started' })
      if (installChoices.premiere_ccx) {
        dispatch({ type: 'ccx-install-started' })
        try {
          await invokeCommand('install_ccx')
          dispatch({ type: 'ccx-installed' })
        } catch (e) {
          // A failed extension never stops the installation.
          console.error('CCX installation failed:', e)
          const text = typeof e === 'string' ? e : String(e)
          dispatch({ type: 'ccx-install-failed', text })
          setCcxError(text)
        }
      }
      dispatch({ type: 'installer-started' })
      try {
        await invokeCommand('run_installer', { choices: installChoices, contentLocation, persona })
      } catch (e) {
        dispatch({ type: 'installer-failed', error: e })
      }
    }
    void runInstall()
  }, [progress.view, installChoices, contentLocation, persona, setCcxError])

  return progress
}
