import { useEffect, useState } from 'react'
import { invokeCommand, isRecord } from '../bridge'
import { queryIsWindows } from '../bridge/platform'
import { MAC_DEFAULT_LOCATION, WINDOWS_DEFAULT_LOCATION } from '../settings'
import { useAppState } from '../state/AppState'
import { Lifetime, usePageLifetime } from '../state/lifetime'
import type { DiskSpaceInfo } from '../state/types'
import { formatBytes } from '../widgets/format'

const LOW_DISK_BYTES = 2_147_483_648
const PROBE_FALLBACK = 'Cannot write to the selected location. Please choose a different directory.'

/** The disk figures of the volume holding `path`; null when the query fails or answers none. */
async function queryDiskSpace(path: string): Promise<DiskSpaceInfo | null> {
  const space: unknown = await invokeCommand('get_disk_space', { path }).catch(() => null)
  return isRecord(space) && typeof space.total_bytes === 'number' && typeof space.available_bytes === 'number'
    ? { total_bytes: space.total_bytes, available_bytes: space.available_bytes }
    : null
}

export function LocationPage() {
  const { setContentLocation, navigate } = useAppState()
  const [path, setPath] = useState('')
  const [defaultFolder, setDefaultFolder] = useState(MAC_DEFAULT_LOCATION)
  const [disk, setDisk] = useState<DiskSpaceInfo | null>(null)
  const [loading, setLoading] = useState(true)
  const [probeError, setProbeError] = useState<string | null>(null)
  const [probing, setProbing] = useState(false)
  // The picker's and the probe's answers can arrive after the user has gone back.
  const pageLife = usePageLifetime()

  useEffect(() => {
    const life = new Lifetime()
    // Each query stands on its own: one that fails leaves its fallback, and the
    // answers of the others are still shown.
    async function load() {
      const windows = await queryIsWindows().catch(() => false)
      const folder = windows ? WINDOWS_DEFAULT_LOCATION : MAC_DEFAULT_LOCATION
      if (!life.open) return
      setDefaultFolder(folder)

      const existing: unknown = await invokeCommand('get_existing_content_location').catch(() => null)
      if (!life.open) return
      const start = typeof existing === 'string' && existing !== '' ? existing : folder
      setPath(start)

      const space = await queryDiskSpace(start)
      if (!life.open) return
      setDisk(space)
      setLoading(false)
    }
    void load()
    return () => life.end()
  }, [])

  async function browse() {
    const life = pageLife()
    let picked: unknown
    try {
      picked = await invokeCommand('browse_directory', { defaultPath: path || defaultFolder })
    } catch {
      // A failed picker changes nothing.
      return
    }
    if (!life.open || typeof picked !== 'string' || picked === '') return
    setPath(picked)
    const space = await queryDiskSpace(picked)
    if (life.open && space) setDisk(space)
  }

  async function install() {
    const life = pageLife()
    const trimmed = path.trim()
    const target = trimmed === '' || trimmed === defaultFolder ? null : trimmed
    if (target !== null) {
      setProbing(true)
      setProbeError(null)
      try {
        await invokeCommand('check_content_location_writable', { path: target })
      } catch (error) {
        if (!life.open) return
        setProbeError(typeof error === 'string' ? error : PROBE_FALLBACK)
        setProbing(false)
        return
      }
      // An answer that arrives after the page has gone changes nothing.
      if (!life.open) return
      setProbing(false)
    }
    setContentLocation(target)
    navigate('installing')
  }

  return (
    <div className="w-full max-w-lg">
      <h1 className="font-heading text-subtitle">Content location</h1>
      <p className="mb-8 text-body-md text-quarro-text-secondary">
        Choose where to store Quarro Studio&apos;s sound library and factory assets. You can move this later from within
        the app.
      </p>

      <div className="mb-2 text-xs font-medium text-quarro-text-neutral-secondary">Sample library directory</div>
      <div className="flex gap-2">
        <div data-testid="location-path" className="input-field min-w-0 flex-1 truncate text-sm opacity-80">
          {loading ? 'Loading...' : path}
        </div>
        <button type="button" className="btn-secondary" disabled={loading} onClick={() => void browse()}>
          Browse
        </button>
      </div>
      {!loading && path !== defaultFolder && (
        <button
          type="button"
          className="mt-2 text-xs text-quarro-text-neutral-secondary hover:text-quarro-text-neutral"
          onClick={() => setPath(defaultFolder)}
        >
          Reset to default
        </button>
      )}

      {disk ? (
        <div className="mt-6 rounded-lg bg-quarro-neutral-secondary p-4">
          <div className="flex justify-between text-sm">
            <span>Available space</span>
            <span className="font-medium text-quarro-text-neutral">{formatBytes(disk.available_bytes)}</span>
          </div>
          <div className="mt-1 flex justify-between text-xs text-quarro-text-neutral-secondary">
            <span>Total disk space</span>
            <span>{formatBytes(disk.total_bytes)}</span>
          </div>
          {disk.available_bytes < LOW_DISK_BYTES && (
            <p className="mt-2 text-xs text-quarro-border-warning">
              Low disk space. Quarro Studio requires at least 2 GB for the sound library.
            </p>
          )}
        </div>
      ) : (
        !loading && (
          <div className="mt-6 rounded-lg bg-quarro-neutral-secondary p-4 text-xs text-quarro-text-neutral-secondary">
            Content will be installed to the selected directory under a &quot;Factory Assets&quot; subfolder.
          </div>
        )
      )}

      {probeError && (
        <div className="mt-4 rounded-lg border border-quarro-border-warning bg-quarro-neutral-secondary p-4 text-sm text-quarro-border-warning">
          {/* The refused folder can be of any length: its words stay whole, a name too long for its
              line breaks, and the text scrolls inside a bounded box so that Install stays in view. */}
          <p data-testid="location-error" className="max-h-24 overflow-y-auto [overflow-wrap:anywhere]">
            {probeError}
          </p>
        </div>
      )}

      <button
        type="button"
        className="btn-primary mt-6 w-full disabled:opacity-40"
        disabled={loading || probing}
        onClick={() => void install()}
      >
        {probing ? 'Checking...' : 'Install'}
      </button>
    </div>
  )
}
