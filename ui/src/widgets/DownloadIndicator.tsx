import { useAppState } from '../state/AppState'
import { formatBytes } from './format'
import { ProgressRing } from './ProgressRing'

export function DownloadIndicator() {
  const { state } = useAppState()
  const progress = state.downloadProgress
  if (!progress) return null

  const done = state.phase === 'downloaded'
  // Once the installer is in place the ring stays only on the welcome page.
  if (done && state.currentPage !== 'welcome') return null

  const label = done
    ? 'Quarro Studio ready to install'
    : `${formatBytes(progress.downloaded_bytes)} / ${formatBytes(progress.total_bytes)}`

  return <ProgressRing size={44} percent={progress.percent} label={label} complete={done} />
}
