import { useEffect } from 'react'
import { commandModuleAvailable } from '../bridge'
import { subscribeInOrder, type EventTable } from '../bridge/subscribe'
import { useAppState } from '../state/AppState'
import { downloadEventTable, recordDownloadEvent, startDownloads } from '../state/downloads'
import { Lifetime } from '../state/lifetime'

/**
 * Subscribes to the installer download's events and then starts that download,
 * so it runs while the user reads the first pages. Renders nothing.
 */
export function DownloadBootstrap() {
  const { setDownloadProgress, setPhase, setError, markDownloadRequested } = useAppState()

  useEffect(() => {
    const life = new Lifetime()
    const events: EventTable = [
      ...downloadEventTable(
        ['download-progress', 'download-complete', 'download-verifying', 'download-error'],
        (event, payload) => {
          if (event.type === 'download-error') console.error('Download error:', payload)
          recordDownloadEvent({ setDownloadProgress, setPhase, setError }, event)
        },
      ),
      ['ccx-download-error', (payload) => console.warn('CCX download failed:', payload)],
    ]

    async function bootstrap() {
      // Every subscription is in place before the download starts, so no event is missed.
      await subscribeInOrder(events, life)
      if (!(await commandModuleAvailable()) || !life.open) return
      startDownloads({ setPhase, setError, markDownloadRequested }, { installer: true, ccx: false })
    }

    void bootstrap()
    return () => life.end()
  }, [setDownloadProgress, setPhase, setError, markDownloadRequested])

  return null
}
