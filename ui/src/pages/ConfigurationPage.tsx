import { useEffect, useState } from 'react'
import { invokeCommand } from '../bridge'
import { queryIsWindows } from '../bridge/platform'
import { useAppState } from '../state/AppState'
import { startDownloads } from '../state/downloads'
import { Lifetime } from '../state/lifetime'
import type { InstallChoices } from '../state/types'
import { StrokeIcon } from '../widgets/icons'

type FormatKey = 'vst3' | 'vst2' | 'au' | 'aax'

export interface PluginFormat {
  key: FormatKey
  label: string
  macOnly: boolean
}

export const PLUGIN_FORMATS: readonly PluginFormat[] = [
  { key: 'vst3', label: 'VST3', macOnly: false },
  { key: 'vst2', label: 'VST', macOnly: false },
  { key: 'au', label: 'AU', macOnly: true },
  { key: 'aax', label: 'AAX', macOnly: false },
]

export function formatCountText(count: number): string {
  if (count === 0) return 'No formats selected'
  return `${count} format${count === 1 ? '' : 's'} selected`
}

// Rows keep to 12 px inner margins so that the expanded list, with the agent warning,
// still fits the window under the step band.
const ROW = 'flex w-full items-start gap-3 rounded-lg border p-3 text-left transition-colors'
const ROW_ON = 'border-quarro-brand bg-quarro-brand/10'
const ROW_OFF = 'border-quarro-border-swatch bg-quarro-neutral-secondary'

export function ConfigurationPage() {
  const { state, updateInstallChoices, setPhase, setError, markDownloadRequested, navigate } = useAppState()
  const choices = state.installChoices
  const [visibleFormats, setVisibleFormats] = useState<readonly PluginFormat[]>(PLUGIN_FORMATS)
  const [expanded, setExpanded] = useState(false)
  const [upiaAvailable, setUpiaAvailable] = useState(true)

  useEffect(() => {
    const life = new Lifetime()
    async function probe() {
      let windows: boolean
      try {
        windows = await queryIsWindows()
      } catch {
        // Without the platform no format is hidden and no agent check is made.
        return
      }
      if (!life.open) return
      if (windows) {
        setVisibleFormats(PLUGIN_FORMATS.filter((format) => !format.macOnly))
        updateInstallChoices({ au: false })
      }
      try {
        const available = await invokeCommand('check_upia_available')
        if (life.open) setUpiaAvailable(available === true)
      } catch (error) {
        console.error('Failed to check UPIA availability:', error)
        if (life.open) setUpiaAvailable(false)
      }
    }
    void probe()
    return () => life.end()
  }, [updateInstallChoices])

  const selectedCount = visibleFormats.filter((format) => choices[format.key]).length
  const anyOn = selectedCount > 0

  function toggle(key: keyof InstallChoices) {
    updateInstallChoices({ [key]: !choices[key] })
  }

  function toggleAll() {
    const value = !anyOn
    const update: Partial<InstallChoices> = {}
    for (const format of visibleFormats) update[format.key] = value
    updateInstallChoices(update)
  }

  function proceed() {
    const needInstaller = !state.requestedDownload.installer
    const needExtension = choices.premiere_ccx && !state.requestedDownload.ccx
    if (needInstaller || needExtension) {
      startDownloads({ setPhase, setError, markDownloadRequested }, { installer: needInstaller, ccx: needExtension })
    }
    navigate('location')
  }

  return (
    <div className="w-full max-w-lg">
      <h1 className="font-heading text-subtitle">Choose your setup</h1>
      <p className="mb-4 text-body-md text-quarro-text-secondary">Select which formats to install.</p>

      <div className="flex flex-col gap-2">
        <div className={`${ROW} ${ROW_ON}`}>
          <input
            type="checkbox"
            className="mt-0.5 h-4 w-4 accent-quarro-brand disabled:opacity-50"
            checked
            disabled
            readOnly
            aria-label="Standalone Application"
          />
          <div>
            <div className="flex items-center gap-2 text-sm font-medium text-white">
              Standalone Application
              <span className="rounded-full border border-quarro-border-swatch px-2 text-xs text-quarro-text-neutral-secondary">
                Required
              </span>
            </div>
            <div className="text-xs text-quarro-text-neutral-secondary">For using Quarro Studio in any workflow</div>
          </div>
        </div>

        <div
          role="button"
          tabIndex={0}
          data-testid="extension-row"
          onClick={() => toggle('premiere_ccx')}
          onKeyDown={(event) => {
            if (event.key === 'Enter' || event.key === ' ') {
              event.preventDefault()
              toggle('premiere_ccx')
            }
          }}
          className={`${ROW} cursor-pointer ${
            choices.premiere_ccx ? ROW_ON : `${ROW_OFF} hover:bg-quarro-neutral-tertiary-hover`
          }`}
        >
          <input
            type="checkbox"
            className="pointer-events-none mt-0.5 h-4 w-4 accent-quarro-brand"
            checked={choices.premiere_ccx}
            readOnly
            tabIndex={-1}
            aria-label="Premiere Pro Extension"
          />
          <div>
            <div className="text-sm font-medium text-white">Premiere Pro Extension</div>
            <div className="text-xs text-quarro-text-neutral-secondary">Framesong Panel in Adobe Premiere Pro</div>
            {!upiaAvailable && (
              <div className="mt-1 text-xs text-yellow-400">
                ⚠ Adobe Creative Cloud not detected — install manually after
              </div>
            )}
          </div>
        </div>

        <div className={`rounded-lg border transition-colors ${anyOn ? ROW_ON : ROW_OFF}`}>
          <div
            role="button"
            tabIndex={0}
            aria-expanded={expanded}
            data-testid="plugins-header"
            onClick={() => setExpanded((value) => !value)}
            onKeyDown={(event) => {
              // Keys pressed on the header's own tick box belong to that box, not to the header.
              if (event.target !== event.currentTarget) return
              if (event.key === 'Enter' || event.key === ' ') {
                event.preventDefault()
                setExpanded((value) => !value)
              }
            }}
            className="flex w-full cursor-pointer items-start gap-3 p-3 text-left"
          >
            <input
              type="checkbox"
              className="mt-0.5 h-4 w-4 accent-quarro-brand"
              checked={anyOn}
              aria-label="Audio Plugins"
              onClick={(event) => event.stopPropagation()}
              onChange={toggleAll}
            />
            <div className="flex-1">
              <div className="text-sm font-medium text-white">Audio Plugins</div>
              <div className="text-xs text-quarro-text-neutral-secondary">Install plugin formats for your DAW</div>
            </div>
            <span className="text-xs text-quarro-text-neutral-secondary">{formatCountText(selectedCount)}</span>
            <StrokeIcon
              path="M19.5 8.25l-7.5 7.5-7.5-7.5"
              size={16}
              strokeWidth={2}
              className={`text-quarro-text-neutral-secondary transition-transform ${expanded ? 'rotate-180' : ''}`}
            />
          </div>
          {expanded && (
            <div className="flex flex-col gap-1 px-3 pb-3">
              {visibleFormats.map((format) => (
                <label
                  key={format.key}
                  className="flex cursor-pointer items-center gap-3 rounded-md px-3 py-1.5 text-sm text-white hover:bg-white/5"
                >
                  <input
                    type="checkbox"
                    className="h-4 w-4 accent-quarro-brand"
                    checked={choices[format.key]}
                    onChange={() => toggle(format.key)}
                  />
                  {format.label}
                </label>
              ))}
            </div>
          )}
        </div>
      </div>

      <button type="button" className="btn-primary mt-4 w-full" onClick={proceed}>
        Continue
      </button>
    </div>
  )
}
