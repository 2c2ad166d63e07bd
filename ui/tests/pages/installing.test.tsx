import { act, fireEvent, screen, waitFor } from '@testing-library/react'
import { useState } from 'react'
import { describe, expect, it, vi } from 'vitest'
import { InstallingPage, TIPS } from '../../src/pages/InstallingPage'
import { initialState, type AppState } from '../../src/state/AppState'
import { afterPendingCallbacks, deferred, installFakeIpc, type FakeIpc } from '../fakeIpc'
import { renderWithState } from '../render'

const NO_EXTENSION = { ...initialState.installChoices, au: false, premiere_ccx: false }
const WITH_EXTENSION = { ...initialState.installChoices, au: false, premiere_ccx: true }
const MAC_OFFLINE = 'https://quarro-files.storage.example/Version+Files/QS_LatestVersion_OSX.pkg'
const WIN_OFFLINE = 'https://quarro-files.storage.example/Version+Files/QS_LatestVersion_WIN.exe'

interface Setup {
  ipc: FakeIpc
  runInstaller: ReturnType<typeof deferred>
  installCcx: ReturnType<typeof deferred>
}

function setup(os = 'windows'): Setup {
  const runInstaller = deferred()
  const installCcx = deferred()
  const ipc = installFakeIpc()
    .on('get_platform_info', () => ({ os, arch: 'x86_64', is_macos: os === 'macos' }))
    .on('run_installer', () => runInstaller.promise)
    .on('install_ccx', () => installCcx.promise)
    .on('plugin:opener|open_url', () => null)
  return { ipc, runInstaller, installCcx }
}

/** The installing page with a button that takes it off the screen while the page state stays. */
function Closable() {
  const [shown, setShown] = useState(true)
  return (
    <>
      <button type="button" onClick={() => setShown(false)}>
        close the page
      </button>
      {shown && <InstallingPage />}
    </>
  )
}

async function open(ipc: FakeIpc, overrides: Partial<AppState> = {}) {
  const rendered = renderWithState(<Closable />, {
    currentPage: 'installing',
    phase: 'downloading',
    installChoices: NO_EXTENSION,
    persona: 'composer',
    requestedDownload: { installer: true, ccx: false },
    ...overrides,
  })
  await waitFor(() => expect(ipc.listenerCount('ccx-install-progress')).toBe(1))
  return rendered
}

const heading = () => screen.getByRole('heading').textContent
const errorBox = () => screen.getByRole('alert').firstChild!.textContent
const emit = (ipc: FakeIpc, event: string, payload: unknown = null) => act(() => ipc.emit(event, payload))

const EIGHT_EVENTS = [
  'download-progress',
  'download-complete',
  'download-error',
  'download-verifying',
  'installer-progress',
  'installer-log',
  'ccx-download-error',
  'ccx-install-progress',
]

describe('InstallingPage view', () => {
  it('subscribes to the eight events in order', async () => {
    const { ipc } = setup()
    await open(ipc)
    expect(ipc.callsOf('plugin:event|listen').map((c) => c.args.event)).toEqual(EIGHT_EVENTS)
  })

  it.each<[string, [string, unknown][], string, string | null]>([
    ['nothing yet', [], 'Downloading Quarro Studio', 'This should only take a few minutes.'],
    ['"download-verifying"', [['download-verifying', null]], 'Verifying download...', 'Checking file integrity.'],
    ['"download-complete"', [['download-complete', null]], 'Installing...', 'You may be asked for your password.'],
    ['"download-error"', [['download-error', 'HTTP error: 503']], 'Something went wrong', null],
    [
      'an "installer-progress" error',
      [
        ['download-complete', null],
        ['installer-progress', { phase: 'error', message: 'Installation failed (exit code 3)' }],
      ],
      'Something went wrong',
      null,
    ],
    [
      'an "installer-progress" complete',
      [
        ['download-complete', null],
        ['installer-progress', { phase: 'complete', message: 'Installation complete!' }],
      ],
      'Installation complete!',
      'Everything is ready.',
    ],
  ])('after %s', async (_name, events, title, sub) => {
    const { ipc } = setup()
    await open(ipc)
    for (const [event, payload] of events) emit(ipc, event, payload)
    await waitFor(() => expect(heading()).toBe(title))
    if (sub) expect(screen.getByText(sub)).toBeInTheDocument()
  })

  it('shows the download figures while downloading and no details button', async () => {
    const { ipc } = setup()
    await open(ipc)
    expect(screen.getByText('Preparing download...')).toBeInTheDocument()
    emit(ipc, 'download-progress', {
      total_bytes: 1_288_490_189,
      downloaded_bytes: 314_572_800,
      percent: 24.41,
      speed_bps: 5_242_880,
    })
    expect(screen.getByText('300 MB / 1.2 GB')).toBeInTheDocument()
    expect(screen.getByText('5.0 MB/s')).toBeInTheDocument()
    expect(screen.getByText('24%')).toBeInTheDocument()
    expect(screen.queryByRole('button', { name: 'View details' })).toBeNull()
  })

  it('starts the install at once, with no download view, when the download finished earlier', async () => {
    const { ipc } = setup()
    await open(ipc, { phase: 'downloaded', contentLocation: 'D:\\Sounds' })
    expect(heading()).toBe('Installing...')
    expect(screen.getByText('Running installer...')).toBeInTheDocument()
    await waitFor(() => expect(ipc.callsOf('run_installer')).toHaveLength(1))
    expect(ipc.callsOf('run_installer')[0].args).toEqual({
      choices: NO_EXTENSION,
      contentLocation: 'D:\\Sounds',
      persona: 'composer',
    })
  })

  it('starts the install only once even when the download completes twice', async () => {
    const { ipc } = setup()
    await open(ipc)
    emit(ipc, 'download-complete')
    await waitFor(() => expect(ipc.callsOf('run_installer')).toHaveLength(1))
    emit(ipc, 'download-complete')
    await act(afterPendingCallbacks)
    expect(ipc.callsOf('run_installer')).toHaveLength(1)
    expect(screen.getByText('Running installer...')).toBeInTheDocument()
  })
})

describe('InstallingPage opening', () => {
  it.each([
    ['without the extension', NO_EXTENSION, 'run_installer'],
    ['with the extension', WITH_EXTENSION, 'install_ccx'],
  ])(
    '%s: asks for the platform, subscribes one by one and only then starts the install',
    async (_name, installChoices, first) => {
      const { ipc } = setup()
      const gates: ReturnType<typeof deferred<void>>[] = []
      ipc.listenGate = () => {
        const gate = deferred<void>()
        gates.push(gate)
        return gate.promise
      }
      renderWithState(<InstallingPage />, { currentPage: 'installing', phase: 'downloaded', installChoices })
      for (let i = 0; i < EIGHT_EVENTS.length; i++) {
        await waitFor(() => expect(gates).toHaveLength(i + 1))
        await act(afterPendingCallbacks)
        expect(gates).toHaveLength(i + 1)
        expect(ipc.commands()).toEqual(['get_platform_info'])
        await act(async () => gates[i].resolve())
      }
      await waitFor(() => expect(ipc.commands()).toEqual(['get_platform_info', first]))
      expect(ipc.calls.map((c) => (c.command === 'plugin:event|listen' ? c.args.event : c.command))).toEqual([
        'get_platform_info',
        ...EIGHT_EVENTS,
        first,
      ])
    },
  )

  it('waits for the platform answer before it subscribes', async () => {
    const { ipc } = setup()
    const platform = deferred()
    ipc.on('get_platform_info', () => platform.promise)
    renderWithState(<InstallingPage />, {
      currentPage: 'installing',
      phase: 'downloaded',
      installChoices: NO_EXTENSION,
    })
    await waitFor(() => expect(ipc.calls.map((c) => c.command)).toEqual(['get_platform_info']))
    await act(afterPendingCallbacks)
    expect(ipc.calls.map((c) => c.command)).toEqual(['get_platform_info'])
    await act(async () => platform.reject('no platform'))
    await waitFor(() => expect(ipc.commands()).toEqual(['get_platform_info', 'run_installer']))
  })

  it('shows every event of a fast installation even when the subscriptions are slow', async () => {
    const { ipc } = setup()
    ipc.listenGate = () => new Promise((resolve) => setTimeout(resolve, 20))
    const sequence = [
      'Locating Adobe UPIA...',
      'Installing to Premiere Pro...',
      'Waiting for Adobe plugin registration...',
      'Verified Adobe plugin registration.',
    ]
    ipc.on('install_ccx', () => {
      for (const line of sequence) ipc.emit('ccx-install-progress', line)
      return null
    })
    ipc.on('run_installer', () => {
      ipc.emit('installer-log', ['Setup started.'])
      ipc.emit('installer-progress', { phase: 'complete', message: 'Installation complete!' })
      return null
    })
    renderWithState(<InstallingPage />, {
      currentPage: 'installing',
      phase: 'downloaded',
      installChoices: WITH_EXTENSION,
    })
    await screen.findByText('Installation complete!')
    fireEvent.click(screen.getByRole('button', { name: 'View details' }))
    const lines = [...screen.getByTestId('log-panel').children].map((el) => el.textContent)
    expect(lines).toEqual([
      'Installing Premiere Pro extension...',
      ...sequence,
      '✓ Premiere Pro extension installed successfully',
      'Setup started.',
      '',
    ])
  })
})

describe('InstallingPage errors', () => {
  it('opens in the error view for a download error recorded on an earlier page and installs nothing', async () => {
    const { ipc } = setup('windows')
    await open(ipc, { phase: 'download-error', error: 'Download error: connection reset' })
    expect(heading()).toBe('Something went wrong')
    expect(errorBox()).toBe('Download error: connection reset')
    await act(() => ipc.callsOf('get_platform_info')[0].settled)

    fireEvent.click(screen.getByRole('button', { name: 'Click here to try again using the offline installer' }))
    await waitFor(() => expect(ipc.callsOf('plugin:opener|open_url').map((c) => c.args.url)).toEqual([WIN_OFFLINE]))
    expect(ipc.commands()).not.toContain('run_installer')
  })

  it.each<[string, Partial<AppState>, unknown[]]>([
    ['recorded on an earlier page', { phase: 'download-error', error: null }, []],
    ['recorded on an earlier page as an empty text', { phase: 'download-error', error: '' }, []],
    ['sent to this page', {}, [null]],
    ['sent to this page as a record', {}, [{ code: 7 }]],
    ['sent to this page as an empty text', {}, ['']],
  ])('ends in the error view for a download error without a text %s', async (_name, overrides, payloads) => {
    const { ipc } = setup()
    await open(ipc, overrides)
    for (const payload of payloads) emit(ipc, 'download-error', payload)
    expect(heading()).toBe('Something went wrong')
    expect(errorBox()).toBe('Download error: the download failed')
    expect(screen.getByRole('button', { name: 'Click here to try again using the offline installer' })).toBeVisible()
    await act(afterPendingCallbacks)
    expect(ipc.commands()).not.toContain('run_installer')
  })

  it('keeps the macOS offline installer when the platform query fails', async () => {
    const { ipc } = setup()
    ipc.on('get_platform_info', () => {
      throw 'no'
    })
    await open(ipc)
    await act(() => ipc.callsOf('get_platform_info')[0].settled)
    emit(ipc, 'download-error', 'HTTP error: 404')
    fireEvent.click(screen.getByRole('button', { name: 'Click here to try again using the offline installer' }))
    await waitFor(() => expect(ipc.callsOf('plugin:opener|open_url').map((c) => c.args.url)).toEqual([MAC_OFFLINE]))
  })

  it('shows a verification failure cut before its digests, and whole in the log panel', async () => {
    const { ipc } = setup()
    await open(ipc)
    const text = 'Download error: MD5 mismatch (expected 0a1b, got 9f8e)'
    emit(ipc, 'download-error', text)
    expect(errorBox()).toBe('Download error: MD5 mismatch')
    expect(screen.queryByText('Did you know?')).toBeNull()

    fireEvent.click(screen.getByRole('button', { name: 'View details' }))
    expect(screen.getByTestId('log-panel')).toHaveTextContent(text)
    expect(screen.getByText(/Still having trouble\?/)).toBeInTheDocument()
    fireEvent.click(screen.getByRole('button', { name: 'Contact support' }))
    await waitFor(() =>
      expect(ipc.callsOf('plugin:opener|open_url').map((c) => c.args.url)).toEqual([
        'https://www.quarro.example/contact/technical-support/',
      ]),
    )
  })

  it.each([
    [
      'cancelled',
      'Installation was cancelled.',
      'Installation was cancelled.',
      'Install error: Installation cancelled by user',
    ],
    [
      'error',
      'Installation failed (exit code 3)',
      'Installation failed',
      'Install error: Installer failed with exit code 3: boom',
    ],
  ])('a %s installer shows the event message, then the command error', async (phase, message, first, commandError) => {
    const { ipc, runInstaller } = setup()
    await open(ipc, { phase: 'downloaded' })
    await waitFor(() => expect(ipc.callsOf('run_installer')).toHaveLength(1))
    emit(ipc, 'installer-log', ['line one', 'line two'])
    emit(ipc, 'installer-progress', { phase, message })
    expect(errorBox()).toBe(first)
    await act(async () => runInstaller.reject(commandError))
    expect(errorBox()).toBe(commandError)

    fireEvent.click(screen.getByRole('button', { name: 'View details' }))
    const lines = [...screen.getByTestId('log-panel').children].map((el) => el.textContent)
    expect(lines).toEqual([commandError, 'line one', 'line two', ''])
  })

  it('falls back to "Installation failed" for a non-text command error', async () => {
    const { ipc, runInstaller } = setup()
    await open(ipc, { phase: 'downloaded' })
    await waitFor(() => expect(ipc.callsOf('run_installer')).toHaveLength(1))
    await act(async () => runInstaller.reject(new Error('shell gone')))
    expect(errorBox()).toBe('Installation failed')
  })
})

describe('InstallingPage extension', () => {
  it('installs the extension first, then the application', async () => {
    const { ipc, installCcx } = setup()
    await open(ipc, { phase: 'downloaded', installChoices: WITH_EXTENSION })
    expect(await screen.findByText('Setting up Framesong AI for Premiere Pro')).toBeInTheDocument()
    expect(ipc.commands()).not.toContain('run_installer')
    emit(ipc, 'ccx-install-progress', 'Installing extension via UPIA...')
    // The spinner keeps its fixed text while the extension installs.
    expect(screen.getAllByText('Installing Premiere Pro extension...')).toHaveLength(1)

    await act(async () => installCcx.resolve(null))
    await waitFor(() => expect(ipc.callsOf('run_installer')).toHaveLength(1))
    fireEvent.click(screen.getByRole('button', { name: 'View details' }))
    const lines = [...screen.getByTestId('log-panel').children].map((el) => el.textContent)
    expect(lines).toEqual([
      'Installing Premiere Pro extension...',
      'Installing extension via UPIA...',
      '✓ Premiere Pro extension installed successfully',
      '',
    ])
  })

  it('still runs the installer when the extension fails, and records the failure', async () => {
    const { ipc, installCcx, runInstaller } = setup()
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { probe } = await open(ipc, { phase: 'downloaded', installChoices: WITH_EXTENSION })
    await act(async () => installCcx.reject('Install error: UPIA not found'))
    await waitFor(() => expect(ipc.callsOf('run_installer')).toHaveLength(1))
    expect(consoleError).toHaveBeenCalledWith('CCX installation failed:', 'Install error: UPIA not found')
    expect(probe.current.ccxError).toBe('Install error: UPIA not found')
    expect(ipc.callsOf('run_installer')[0].args.choices).toEqual(WITH_EXTENSION)

    fireEvent.click(screen.getByRole('button', { name: 'View details' }))
    const panel = screen.getByTestId('log-panel')
    expect(panel).toHaveTextContent('⚠ Premiere Pro extension installation failed: Install error: UPIA not found')
    expect(panel).toHaveTextContent('You can install the extension manually later from Adobe Exchange')
    await act(async () => runInstaller.resolve(null))
  })

  it('never calls "install_ccx" when the extension is not chosen, even if its download was requested', async () => {
    const { ipc } = setup()
    await open(ipc, { phase: 'downloaded', requestedDownload: { installer: true, ccx: true } })
    await waitFor(() => expect(ipc.callsOf('run_installer')).toHaveLength(1))
    expect(ipc.commands()).not.toContain('install_ccx')
  })
})

describe('InstallingPage log', () => {
  it('drops lines gathered before the install and ignores a non-list installer log', async () => {
    const { ipc } = setup()
    await open(ipc)
    emit(ipc, 'ccx-download-error', { code: 1 })
    emit(ipc, 'download-complete')
    await waitFor(() => expect(ipc.callsOf('run_installer')).toHaveLength(1))
    fireEvent.click(screen.getByRole('button', { name: 'View details' }))
    expect(screen.getByText('Waiting for installer output...')).toBeInTheDocument()

    emit(ipc, 'installer-log', 'not a list')
    expect(screen.getByText('Waiting for installer output...')).toBeInTheDocument()
    emit(ipc, 'ccx-download-error', 'HTTP error: 404')
    emit(ipc, 'ccx-download-error', 7)
    emit(ipc, 'ccx-install-progress', { step: 2 })
    const lines = [...screen.getByTestId('log-panel').children].map((el) => el.textContent)
    expect(lines).toEqual([
      '⚠ CCX download: HTTP error: 404',
      '⚠ CCX download: Premiere extension download failed',
      'Premiere extension installation update',
      '',
    ])
    expect(screen.getByRole('button', { name: 'Hide details' })).toBeInTheDocument()
  })

  it('shows the status line of the installer events while installing', async () => {
    const { ipc } = setup()
    await open(ipc, { phase: 'downloaded' })
    emit(ipc, 'installer-progress', { phase: 'installing', message: 'Installing Quarro Studio...' })
    expect(screen.getByText('Installing Quarro Studio...')).toBeInTheDocument()
  })
})

describe('InstallingPage timers', () => {
  it('moves to the completion page 1,000 ms after the installer reports completion', async () => {
    const { ipc } = setup()
    const { probe } = await open(ipc, { phase: 'downloaded' })
    await waitFor(() => expect(ipc.callsOf('run_installer')).toHaveLength(1))
    vi.useFakeTimers()
    emit(ipc, 'installer-progress', { phase: 'complete', message: 'Installation complete!' })
    expect(screen.getByText('Installed successfully')).toBeInTheDocument()
    expect(probe.current.phase).toBe('complete')
    act(() => vi.advanceTimersByTime(999))
    expect(probe.current.currentPage).toBe('installing')
    act(() => vi.advanceTimersByTime(1))
    expect(probe.current.currentPage).toBe('complete')
  })

  it('does not move to the completion page when the page has gone before its delay ends', async () => {
    const { ipc } = setup()
    const { probe } = await open(ipc, { phase: 'downloaded' })
    await waitFor(() => expect(ipc.callsOf('run_installer')).toHaveLength(1))
    vi.useFakeTimers()
    emit(ipc, 'installer-progress', { phase: 'complete', message: 'Installation complete!' })
    expect(probe.current.phase).toBe('complete')
    fireEvent.click(screen.getByRole('button', { name: 'close the page' }))
    act(() => vi.advanceTimersByTime(5_000))
    expect(probe.current.currentPage).toBe('installing')
  })

  it('neither records the extension nor starts the installer when the page has gone during "install_ccx"', async () => {
    const { ipc, installCcx } = setup()
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { probe } = await open(ipc, { phase: 'downloaded', installChoices: WITH_EXTENSION })
    await waitFor(() => expect(ipc.callsOf('install_ccx')).toHaveLength(1))
    fireEvent.click(screen.getByRole('button', { name: 'close the page' }))
    await act(async () => installCcx.reject('Install error: UPIA not found'))
    await act(afterPendingCallbacks)
    expect(probe.current.ccxError).toBeNull()
    expect(ipc.commands()).not.toContain('run_installer')
    expect(consoleError).not.toHaveBeenCalled()
  })

  it('rotates the tips every 5 s and is back at the first after 30 s', () => {
    vi.useFakeTimers()
    setup()
    renderWithState(<InstallingPage />, { currentPage: 'installing', phase: 'downloading' })
    const tip = () => screen.getByTestId('tip').textContent
    expect(tip()).toBe(TIPS[0])
    act(() => vi.advanceTimersByTime(5_000))
    expect(tip()).toBe(TIPS[1])
    act(() => vi.advanceTimersByTime(25_000))
    expect(tip()).toBe(TIPS[0])
  })
})
