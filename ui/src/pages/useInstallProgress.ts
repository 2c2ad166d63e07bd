import { useEffect, useReducer, useRef, useState } from 'react'
import { invokeCommand } from '../bridge'
import { queryIsWindows } from '../bridge/platform'
import { subscribeInOrder, type EventTable } from '../bridge/subscribe'
import { OFFLINE_INSTALLER_URLS } from '../settings'
import { useAppState } from '../state/AppState'
import { downloadEventTable, recordDownloadEvent } from '../state/downloads'
import { Lifetime, usePageLifetime } from '../state/lifetime'
import {
  INITIAL_INSTALL_PROGRESS,
  installerEvent,
  installStep,
  RUN_COMPLETE,
  shownProgress,
  type InstallProgress,
} from './installProgress'

export const COMPLETION_DELAY_MS = 1_000

export interface InstallPageProgress extends InstallProgress {
  /** Where the error box's offline installer link leads: the macOS package until the platform is known. */
  offlineUrl: string
}

/**
 * Follows the download and the installation for the installing page. On
 * opening it asks for the platform, then subscribes to the installer's eight
 * events one after another; only once all that is done does the install
 * routine start (at most once, when the installer is in place), so that no
 * event of the installation is missed. Everything it starts ends with the page.
 */
export function useInstallProgress(): InstallPageProgress {
  const { state, setDownloadProgress, setPhase, setError, setCcxError, navigate } = useAppState()
  const { phase, error } = state
  const [fromEvents, dispatch] = useReducer(installStep, INITIAL_INSTALL_PROGRESS)
  const progress = shownProgress(fromEvents, { phase, error })
  const [offlineUrl, setOfflineUrl] = useState<string>(OFFLINE_INSTALLER_URLS.macos)
  const [listening, setListening] = useState(false)
  const installStarted = useRef(false)
  const pageLife = usePageLifetime()

  useEffect(() => {
    const life = new Lifetime()
    const events: EventTable = [
      ...downloadEventTable(
        ['download-progress', 'download-complete', 'download-error', 'download-verifying'],
        (event) => {
          // The figures and the finished download go into the page state here too; a
          // verification or an error the bootstrap records, and this page only shows.
          if (event.type === 'download-progress' || event.type === 'download-complete') {
            recordDownloadEvent({ setDownloadProgress, setPhase, setError }, event)
          }
          dispatch(event)
        },
      ),
      [
        'installer-progress',
        (payload) => {
          dispatch({ type: 'installer-progress', payload })
          if (installerEvent(payload)?.phase === RUN_COMPLETE) {
            setPhase('complete')
            const timer = setTimeout(() => navigate('complete'), COMPLETION_DELAY_MS)
            life.onEnd(() => clearTimeout(timer))
          }
        },
      ],
      ['installer-log', (payload) => dispatch({ type: 'installer-log', payload })],
      ['ccx-download-error', (payload) => dispatch({ type: 'ccx-download-error', payload })],
      ['ccx-install-progress', (payload) => dispatch({ type: 'ccx-install-progress', payload })],
    ]

    async function open() {
      let windows = false
      try {
        windows = await queryIsWindows()
      } catch {
        // The macOS address stays behind the offline installer link.
      }
      if (!life.open) return
      if (windows) setOfflineUrl(OFFLINE_INSTALLER_URLS.windows)
      await subscribeInOrder(events, life)
      if (life.open) setListening(true)
    }

    void open()
    return () => life.end()
  }, [setDownloadProgress, setPhase, setError, navigate])

  const { installChoices, contentLocation, persona } = state
  useEffect(() => {
    if (!listening || progress.view !== 'waiting' || installStarted.current) return
    installStarted.current = true
    const life = pageLife()

    async function runInstall() {
      dispatch({ type: 'install-started' })
      if (installChoices.premiere_ccx) {
        dispatch({ type: 'ccx-install-started' })
        try {
          await invokeCommand('install_ccx')
          if (!life.open) return
          dispatch({ type: 'ccx-installed' })
        } catch (e) {
          if (!life.open) return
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
        if (life.open) dispatch({ type: 'installer-failed', error: e })
      }
    }
    void runInstall()
  }, [listening, progress.view, installChoices, contentLocation, persona, setCcxError, pageLife])

  return { ...progress, offlineUrl }
}
