import { fireEvent, render, screen, waitFor } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { App } from '../src/App'
import { AppShell } from '../src/shell/AppShell'
import type { PageId } from '../src/state/types'
import { installFakeIpc, type FakeIpc } from './fakeIpc'
import { renderWithState } from './render'
import { act } from 'react'

function answerEverything(ipc: FakeIpc): FakeIpc {
  return ipc
    .on('get_version_info', () => ({ qs_version: '2.1.0', installer_version: '1.0.3' }))
    .on('get_platform_info', () => ({ os: 'windows', arch: 'x86_64', is_macos: false }))
    .on('check_upia_available', () => true)
    .on('get_existing_content_location', () => null)
    .on('get_disk_space', () => ({ total_bytes: 500 * 2 ** 30, available_bytes: 200 * 2 ** 30 }))
    .on('start_installer_download', () => null)
    .on('install_ccx', () => null)
    .on('run_installer', () => null)
    .on('plugin:opener|open_url', () => null)
}

beforeEach(() => {
  vi.stubGlobal(
    'fetch',
    vi.fn(async () => new Response('QUARRO STUDIO — END-USER LICENSE AGREEMENT\r\n')),
  )
})

afterEach(() => {
  vi.unstubAllGlobals()
})

describe('AppShell placement', () => {
  const progress = { total_bytes: 100, downloaded_bytes: 10, percent: 10, speed_bps: 0 }

  it.each<[PageId, boolean, boolean, boolean]>([
    // page, back button, step indicator, corner ring
    ['welcome', false, false, true],
    ['license', true, true, true],
    ['questionnaire', true, true, true],
    ['configuration', true, true, true],
    ['location', true, true, true],
    ['installing', false, true, false],
    ['complete', false, false, false],
  ])('%s: back %s, steps %s, ring %s', async (page, back, steps, ring) => {
    const ipc = answerEverything(installFakeIpc())
    renderWithState(<AppShell />, { currentPage: page, phase: 'downloading', downloadProgress: progress })
    await waitFor(() => expect(ipc.commands()).toContain('start_installer_download'))
    expect(screen.queryByRole('button', { name: 'Go back' }) !== null).toBe(back)
    expect(screen.queryByText('About You') !== null).toBe(steps)
    expect(screen.queryByRole('img', { name: /^Download progress/ }) !== null).toBe(ring)
  })
})

/** Clicks through the wizard from the welcome page to the installing page, with the extension chosen. */
async function walkToInstalling(ipc: FakeIpc) {
  fireEvent.click(await screen.findByRole('button', { name: 'Get Started' }))
  fireEvent.click(await screen.findByRole('checkbox', { name: /I have read and agree/ }))
  fireEvent.click(screen.getByRole('button', { name: 'Continue' }))

  fireEvent.click(await screen.findByRole('button', { name: /Composer/ }))
  fireEvent.click(screen.getByRole('button', { name: 'Continue' }))

  await screen.findByText('Choose your setup')
  await waitFor(() => expect(ipc.commands()).toContain('check_upia_available'))
  fireEvent.click(screen.getByRole('button', { name: 'Continue' }))

  await screen.findByText('Content location')
  await waitFor(() => expect(screen.getByRole('button', { name: 'Install' })).toBeEnabled())
  fireEvent.click(screen.getByRole('button', { name: 'Install' }))
}

describe('the wizard', () => {
  it('walks from the welcome page to the completion page with the user choices', async () => {
    const ipc = answerEverything(installFakeIpc())
    render(<App />)

    await walkToInstalling(ipc)
    await screen.findByText('Downloading Quarro Studio')
    await waitFor(() => expect(ipc.listenerCount('ccx-install-progress')).toBe(1))
    act(() => ipc.emit('download-complete'))
    await waitFor(() => expect(ipc.commands()).toContain('run_installer'))
    act(() => ipc.emit('installer-progress', { phase: 'complete', message: 'Installation complete!' }))
    await screen.findByText('Installation complete!')
    await screen.findByText("You're all set!")

    expect(ipc.callsOf('start_installer_download').map((call) => call.args)).toEqual([
      { includeInstaller: true, includeCcx: false },
      { includeInstaller: false, includeCcx: true },
    ])
    expect(ipc.commands().filter((c) => c === 'install_ccx' || c === 'run_installer')).toEqual([
      'install_ccx',
      'run_installer',
    ])
    expect(ipc.callsOf('run_installer')[0].args).toEqual({
      choices: { standalone: true, vst2: true, vst3: true, au: false, aax: true, premiere_ccx: true },
      contentLocation: null,
      persona: 'composer',
    })
    expect(ipc.commands()).not.toContain('check_content_location_writable')
  })

  it('shows a refused start of the page load in the error view and installs nothing, even when the download completes later', async () => {
    const ipc = answerEverything(installFakeIpc())
    ipc.on('start_installer_download', () => {
      if (ipc.callsOf('start_installer_download').length === 1) throw 'IO error: Is a directory (os error 21)'
      return null
    })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    render(<App />)
    await walkToInstalling(ipc)

    expect(await screen.findByRole('heading', { name: 'Something went wrong' })).toBeInTheDocument()
    expect(screen.getByRole('alert')).toHaveTextContent('IO error: Is a directory')
    expect(screen.getByRole('button', { name: 'Click here to try again using the offline installer' })).toBeVisible()
    await waitFor(() => expect(ipc.listenerCount('ccx-install-progress')).toBe(1))
    act(() => ipc.emit('download-complete'))
    fireEvent.click(screen.getByRole('button', { name: 'Click here to try again using the offline installer' }))
    await waitFor(() => expect(ipc.commands()).toContain('plugin:opener|open_url'))
    expect(screen.getByRole('heading', { name: 'Something went wrong' })).toBeInTheDocument()
    expect(ipc.commands()).not.toContain('install_ccx')
    expect(ipc.commands()).not.toContain('run_installer')
  })

  it("installs the application without the extension when the setup page's extension start is refused", async () => {
    const ipc = answerEverything(installFakeIpc())
    const notInTime = 'Install error: Premiere Pro extension download did not finish in time'
    ipc.on('start_installer_download', (args) => {
      if (args.includeCcx) throw 'IO error: Is a directory (os error 21)'
      return null
    })
    // The extension's status stays waiting, so the back end's wait for it runs out.
    ipc.on('install_ccx', () => Promise.reject(notInTime))
    ipc.on('run_installer', () => {
      ipc.emit('installer-progress', { phase: 'complete', message: 'Installation complete!' })
      return null
    })
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    vi.spyOn(console, 'error').mockImplementation(() => {})
    render(<App />)
    await walkToInstalling(ipc)

    await screen.findByText('Downloading Quarro Studio')
    await waitFor(() => expect(ipc.listenerCount('ccx-install-progress')).toBe(1))
    act(() => ipc.emit('download-complete'))
    await screen.findByText('Almost there')
    expect(screen.getByRole('button', { name: 'Install the extension manually' })).toBeInTheDocument()
    expect(ipc.commands().filter((c) => c === 'install_ccx' || c === 'run_installer')).toEqual([
      'install_ccx',
      'run_installer',
    ])
    expect(ipc.callsOf('run_installer')[0].args.choices).toMatchObject({ premiere_ccx: true })
    expect(warn).toHaveBeenCalledWith('Extension download start failed:', 'IO error: Is a directory (os error 21)')
  })

  it('going back from the role page shows the licence unticked again', async () => {
    answerEverything(installFakeIpc())
    render(<App />)
    fireEvent.click(await screen.findByRole('button', { name: 'Get Started' }))
    fireEvent.click(await screen.findByRole('checkbox', { name: /I have read and agree/ }))
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }))
    await screen.findByText('What best describes your role?')

    fireEvent.click(screen.getByRole('button', { name: 'Go back' }))
    expect(await screen.findByRole('checkbox', { name: /I have read and agree/ })).not.toBeChecked()
    expect(screen.getByRole('button', { name: 'Continue' })).toBeDisabled()
  })
})
