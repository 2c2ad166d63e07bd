import { useEffect } from 'react'
import { FAILED_SUBSCRIPTION, commandModuleAvailable, invokeCommand, listenEvent, type Unsubscribe } from '../bridge'
import { useAppState } from '../state/AppState'
import type { DownloadProgressEvent } from '../state/types'

/**
 * Subscribes to the installer download's events and then starts that download,
 * so it runs while the user reads the first pages. Renders nothing.
 */
export function DownloadBootstrap() {
  const { setDownloadProgress, setPhase, setError, markDownloadRequested } = useAppState()

  useEffect(() => {
    let mounted = true
    const subscriptions: Unsubscribe[] = []

    const handlers: [string, (payload: unknown) => void][] = [
      ['download-progress', (payload) => setDownloadProgress(payload as DownloadProgressEvent)],
      ['download-complete', () => setPhase('downloaded')],
      ['download-verifying', () => setPhase('verifying')],
      [
        'download-error',
        (payload) => {
          console.error('Download error:', payload)
          setPhase('download-error')
          setError(payload as string)
        },
      ],
      ['ccx-download-error', (payload) => console.warn('CCX download failed:', payload)],
    ]

    async function bootstrap() {
      // Every subscription is in place before the download starts, so no event is missed.
      for (const [name, handle] of handlers) {
        const unsubscribe = await listenEvent(name, (event) => {
          if (mounted) handle(event.payload)
        })
        if (!mounted) {
          unsubscribe()
          return
        }
        if (unsubscribe === FAILED_SUBSCRIPTION) break
        subscriptions.push(unsubscribe)
      }

      if (!(await commandModuleAvailable()) || !mounted) return
      setPhase('downloading')
      invokeCommand('start_installer_download', { includeInstaller: true, includeCcx: false }).catch(() => {
        // A start refused before any download runs sends no event; the page carries on.
      })
      markDownloadRequested({ installer: true })
    }

    void bootstrap()

    return () => {
      mounted = false
      for (const unsubscribe of subscriptions) unsubscribe()
    }
  }, [setDownloadProgress, setPhase, setError, markDownloadRequested])

  return null
}
