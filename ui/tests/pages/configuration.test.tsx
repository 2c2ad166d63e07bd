import { act, fireEvent, screen, waitFor, within } from '@testing-library/react'
import { describe, expect, it, vi } from 'vitest'
import { ConfigurationPage, formatCountText } from '../../src/pages/ConfigurationPage'
import { initialState } from '../../src/state/AppState'
import { installFakeIpc, type FakeIpc } from '../fakeIpc'
import { renderWithState } from '../render'

const WINDOWS = { os: 'windows', arch: 'x86_64', is_macos: false }
const MACOS = { os: 'macos', arch: 'aarch64', is_macos: true }

function setup(platform: unknown, upia: () => unknown = () => true) {
  return installFakeIpc()
    .on('get_platform_info', () => platform)
    .on('check_upia_available', upia)
    .on('start_installer_download', () => null)
}

async function open(ipc: FakeIpc, overrides = {}) {
  const rendered = renderWithState(<ConfigurationPage />, {
    currentPage: 'configuration',
    requestedDownload: { installer: true, ccx: false },
    ...overrides,
  })
  await act(() => ipc.settled())
  fireEvent.click(screen.getByTestId('plugins-header'))
  return { ...rendered, ipc }
}

function formatLabels() {
  const header = screen.getByTestId('plugins-header')
  const list = header.nextElementSibling as HTMLElement
  return within(list)
    .getAllByRole('checkbox')
    .map((box) => box.parentElement!.textContent)
}

describe('formatCountText', () => {
  it.each([
    [0, 'No formats selected'],
    [1, '1 format selected'],
    [3, '3 formats selected'],
  ])('%i -> %s', (count, text) => expect(formatCountText(count)).toBe(text))
})

describe('ConfigurationPage formats', () => {
  it('on Windows hides AU, turns it off and never touches it with toggle-all', async () => {
    const { probe } = await open(setup(WINDOWS))
    expect(formatLabels()).toEqual(['VST3', 'VST', 'AAX'])
    expect(probe.current.installChoices.au).toBe(false)
    expect(screen.getByText('3 formats selected')).toBeInTheDocument()

    const all = screen.getByRole('checkbox', { name: 'Audio Plugins' })
    fireEvent.click(all)
    expect(screen.getByText('No formats selected')).toBeInTheDocument()
    expect(probe.current.installChoices).toMatchObject({ vst3: false, vst2: false, aax: false, au: false })

    fireEvent.click(all)
    expect(screen.getByText('3 formats selected')).toBeInTheDocument()
    expect(probe.current.installChoices).toMatchObject({ vst3: true, vst2: true, aax: true, au: false })
  })

  it('turns every visible format off when any one is on, and counts one format', async () => {
    const { probe } = await open(setup(MACOS))
    expect(formatLabels()).toEqual(['VST3', 'VST', 'AU', 'AAX'])
    fireEvent.click(screen.getByRole('checkbox', { name: 'Audio Plugins' }))
    fireEvent.click(screen.getByRole('checkbox', { name: 'VST' }))
    expect(screen.getByText('1 format selected')).toBeInTheDocument()
    fireEvent.click(screen.getByRole('checkbox', { name: 'Audio Plugins' }))
    expect(probe.current.installChoices).toMatchObject({ vst3: false, vst2: false, au: false, aax: false })
    // The header's tick box does not expand or collapse the list.
    expect(screen.getByTestId('plugins-header')).toHaveAttribute('aria-expanded', 'true')
  })

  it.each([
    ['the header', 'plugins-header', true],
    ["the header's tick box", 'tick-box', false],
  ])('a space pressed on %s collapses the list: %s', async (_name, target, collapses) => {
    await open(setup(MACOS))
    const header = screen.getByTestId('plugins-header')
    const element = target === 'tick-box' ? screen.getByRole('checkbox', { name: 'Audio Plugins' }) : header
    fireEvent.keyDown(element, { key: ' ' })
    expect(header).toHaveAttribute('aria-expanded', String(!collapses))
  })

  it('keeps all four formats and makes no agent check when the platform query fails', async () => {
    const ipc = setup(null)
    ipc.on('get_platform_info', () => {
      throw 'boom'
    })
    await open(ipc)
    expect(formatLabels()).toEqual(['VST3', 'VST', 'AU', 'AAX'])
    expect(ipc.commands()).toEqual(['get_platform_info'])
    expect(screen.queryByText(/Adobe Creative Cloud not detected/)).toBeNull()
  })

  it.each([
    ['answers false', () => false],
    [
      'fails',
      () => {
        throw 'no agent'
      },
    ],
  ])('warns, and still lets the extension be chosen, when the agent check %s', async (_name, upia) => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const { probe } = await open(setup(WINDOWS, upia))
    expect(screen.getByText('⚠ Adobe Creative Cloud not detected — install manually after')).toBeInTheDocument()
    fireEvent.click(screen.getByTestId('extension-row'))
    expect(probe.current.installChoices.premiere_ccx).toBe(false)
    fireEvent.click(screen.getByTestId('extension-row'))
    expect(probe.current.installChoices.premiere_ccx).toBe(true)
  })
})

describe('ConfigurationPage "Continue"', () => {
  it('requests the extension download only once across two visits', async () => {
    const ipc = setup(WINDOWS)
    const { probe } = await open(ipc)
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }))
    await act(() => ipc.settled())
    expect(probe.current.currentPage).toBe('location')
    expect(probe.current.requestedDownload).toEqual({ installer: true, ccx: true })

    // Leaving again with the extension still chosen must not ask a second time.
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }))
    await act(() => ipc.settled())
    expect(ipc.callsOf('start_installer_download').map((c) => c.args)).toEqual([
      { includeInstaller: false, includeCcx: true },
    ])
  })

  it('requests nothing with the extension off and the installer already requested', async () => {
    const ipc = setup(WINDOWS)
    const { probe } = await open(ipc, {
      installChoices: { ...initialState.installChoices, premiere_ccx: false },
    })
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }))
    await act(() => ipc.settled())
    expect(ipc.callsOf('start_installer_download')).toEqual([])
    expect(probe.current.currentPage).toBe('location')
  })

  it('requests the installer too when the page load could not', async () => {
    const ipc = setup(WINDOWS)
    const { probe } = await open(ipc, { requestedDownload: { installer: false, ccx: false } })
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }))
    await waitFor(() => expect(probe.current.currentPage).toBe('location'))
    expect(ipc.callsOf('start_installer_download').map((c) => c.args)).toEqual([
      { includeInstaller: true, includeCcx: true },
    ])
    expect(probe.current).toMatchObject({ phase: 'downloading', requestedDownload: { installer: true, ccx: true } })
  })

  it.each([
    // requested before, recorded as the installer download's error
    [{ installer: true, ccx: false }, null],
    [{ installer: false, ccx: false }, 'IO error: Is a directory (os error 21)'],
  ])('a refused start after %o records as the download error: %s', async (requestedDownload, recorded) => {
    const ipc = setup(WINDOWS)
    ipc.on('start_installer_download', () => {
      throw 'IO error: Is a directory (os error 21)'
    })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { probe } = await open(ipc, { phase: 'downloaded', requestedDownload })
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }))
    await act(() => ipc.settled())
    expect(probe.current).toMatchObject({
      currentPage: 'location',
      phase: recorded ? 'download-error' : 'downloaded',
      error: recorded,
      requestedDownload: { installer: true, ccx: true },
    })
    // The extension's own refusal is only written to the console.
    expect(warn.mock.calls.length > 0).toBe(recorded === null)
  })
})
