import { act, fireEvent, screen, waitFor } from '@testing-library/react'
import { describe, expect, it } from 'vitest'
import { LocationPage } from '../../src/pages/LocationPage'
import { AppShell } from '../../src/shell/AppShell'
import { deferred, installFakeIpc } from '../fakeIpc'
import { renderWithState } from '../render'

const WINDOWS_DEFAULT = 'C:\\ProgramData\\Quarro\\Quarro Studio'
const GIB = 2 ** 30
const DISK_C = { total_bytes: 500 * GIB, available_bytes: 200 * GIB }
const DISK_D = { total_bytes: 2000 * GIB, available_bytes: 1500 * GIB }

function setup(existing: string | null, disk: unknown = DISK_C) {
  return installFakeIpc()
    .on('get_platform_info', () => ({ os: 'windows', arch: 'x86_64', is_macos: false }))
    .on('get_existing_content_location', () => existing)
    .on('get_disk_space', () => disk)
    .on('check_content_location_writable', () => null)
}

async function open() {
  const rendered = renderWithState(<LocationPage />, { currentPage: 'location' })
  await waitFor(() => expect(screen.getByRole('button', { name: 'Install' })).toBeEnabled())
  return rendered
}

const path = () => screen.getByTestId('location-path').textContent

describe('LocationPage opening', () => {
  it('falls back to the default folder, queries its disk and never probes it', async () => {
    const ipc = setup(null)
    const { probe } = await open()
    expect(path()).toBe(WINDOWS_DEFAULT)
    expect(ipc.callsOf('get_disk_space')[0].args).toEqual({ path: WINDOWS_DEFAULT })
    expect(screen.queryByRole('button', { name: 'Reset to default' })).toBeNull()

    fireEvent.click(screen.getByRole('button', { name: 'Install' }))
    await waitFor(() => expect(probe.current.currentPage).toBe('installing'))
    expect(probe.current.contentLocation).toBeNull()
    expect(ipc.commands()).not.toContain('check_content_location_writable')
  })

  it('treats an existing location equal to the default as the default', async () => {
    const ipc = setup(WINDOWS_DEFAULT)
    const { probe } = await open()
    expect(screen.queryByRole('button', { name: 'Reset to default' })).toBeNull()
    fireEvent.click(screen.getByRole('button', { name: 'Install' }))
    await waitFor(() => expect(probe.current.currentPage).toBe('installing'))
    expect(probe.current.contentLocation).toBeNull()
    expect(ipc.commands()).not.toContain('check_content_location_writable')
  })

  it('shows an existing location elsewhere, probes it and sends it onward', async () => {
    const ipc = setup('D:\\Sounds')
    const { probe } = await open()
    expect(path()).toBe('D:\\Sounds')
    expect(ipc.callsOf('get_disk_space')[0].args).toEqual({ path: 'D:\\Sounds' })
    expect(screen.getByRole('button', { name: 'Reset to default' })).toBeInTheDocument()

    fireEvent.click(screen.getByRole('button', { name: 'Install' }))
    await waitFor(() => expect(probe.current.currentPage).toBe('installing'))
    expect(ipc.callsOf('check_content_location_writable')[0].args).toEqual({ path: 'D:\\Sounds' })
    expect(probe.current.contentLocation).toBe('D:\\Sounds')
  })

  it.each([
    [2_147_483_647, true],
    [2_147_483_648, false],
  ])('with %i bytes available shows the low-disk warning: %s', async (available, warned) => {
    setup(null, { total_bytes: 100 * GIB, available_bytes: available })
    await open()
    const warning = screen.queryByText('Low disk space. Quarro Studio requires at least 2 GB for the sound library.')
    expect(warning !== null).toBe(warned)
    expect(screen.getByRole('button', { name: 'Install' })).toBeEnabled()
  })

  it('shows the "Factory Assets" note when the disk query answers null', async () => {
    setup(null, null)
    await open()
    expect(
      screen.getByText('Content will be installed to the selected directory under a "Factory Assets" subfolder.'),
    ).toBeInTheDocument()
    expect(screen.queryByText('Available space')).toBeNull()
  })
})

describe('LocationPage opening queries', () => {
  const MAC_DEFAULT = '/Library/Application Support/Quarro/Quarro Studio'
  const fail = () => {
    throw 'HTTP error: shell gone'
  }

  it.each<[string, string, string, boolean]>([
    // failing query, path shown, disk queried for, disk panel shown
    ['get_platform_info', 'D:\\Sounds', 'D:\\Sounds', true],
    ['get_existing_content_location', WINDOWS_DEFAULT, WINDOWS_DEFAULT, true],
    ['get_disk_space', 'D:\\Sounds', 'D:\\Sounds', false],
  ])('a failing "%s" leaves the answers of the other two on screen', async (failing, shown, diskPath, panel) => {
    const ipc = setup('D:\\Sounds')
    ipc.on(failing, fail)
    await open()
    expect(path()).toBe(shown)
    expect(ipc.callsOf('get_disk_space').map((c) => c.args)).toEqual([{ path: diskPath }])
    expect(screen.queryByText('200.0 GB') !== null).toBe(panel)
    expect(screen.queryByText(/under a "Factory Assets" subfolder/) !== null).toBe(!panel)
  })

  it('uses the macOS default when the platform query fails and nothing is recorded', async () => {
    const ipc = setup(null)
    ipc.on('get_platform_info', fail)
    await open()
    expect(path()).toBe(MAC_DEFAULT)
    expect(screen.queryByRole('button', { name: 'Reset to default' })).toBeNull()
  })

  it('treats a disk answer without its figures as none', async () => {
    setup(null, { total_bytes: 'lots' })
    await open()
    expect(screen.getByText(/under a "Factory Assets" subfolder/)).toBeInTheDocument()
  })
})

describe('LocationPage browsing', () => {
  it('updates the figures for a picked folder; "Reset to default" keeps them', async () => {
    const ipc = setup(null)
    ipc.on('browse_directory', () => 'D:\\Library')
    ipc.on('get_disk_space', (args) => (args.path === 'D:\\Library' ? DISK_D : DISK_C))
    await open()
    expect(screen.getByText('200.0 GB')).toBeInTheDocument()

    fireEvent.click(screen.getByRole('button', { name: 'Browse' }))
    await screen.findByText('1500.0 GB')
    expect(ipc.callsOf('browse_directory')[0].args).toEqual({ defaultPath: WINDOWS_DEFAULT })
    expect(path()).toBe('D:\\Library')

    fireEvent.click(screen.getByRole('button', { name: 'Reset to default' }))
    expect(path()).toBe(WINDOWS_DEFAULT)
    expect(screen.getByText('1500.0 GB')).toBeInTheDocument()
  })

  it.each([
    ['a cancelled picker', () => null],
    [
      'a failed picker',
      () => {
        throw 'dialog failed'
      },
    ],
  ])('changes nothing after %s', async (_name, answer) => {
    const ipc = setup('D:\\Sounds')
    ipc.on('browse_directory', answer)
    await open()
    fireEvent.click(screen.getByRole('button', { name: 'Browse' }))
    await act(() => ipc.settled())
    expect(path()).toBe('D:\\Sounds')
    expect(ipc.callsOf('get_disk_space')).toHaveLength(1)
  })
})

describe('LocationPage probe', () => {
  it.each([
    ['its text', 'Cannot write to D:\\Sounds: Access is denied.', 'Cannot write to D:\\Sounds: Access is denied.'],
    [
      'a fallback for a non-text error',
      new Error('shell'),
      'Cannot write to the selected location. Please choose a different directory.',
    ],
  ])('shows %s and stays on the page when the probe fails', async (_name, failure, shown) => {
    const ipc = setup('D:\\Sounds')
    ipc.on('check_content_location_writable', () => Promise.reject(failure))
    const { probe } = await open()
    fireEvent.click(screen.getByRole('button', { name: 'Install' }))
    expect(await screen.findByText(shown)).toBeInTheDocument()
    expect(probe.current.currentPage).toBe('location')
    expect(screen.getByRole('button', { name: 'Install' })).toBeEnabled()
  })

  it('reads "Checking..." and is disabled while probing, with "Browse" still usable; a retry clears the old error', async () => {
    const ipc = setup('D:\\Sounds')
    ipc.on('check_content_location_writable', () => Promise.reject('Not writable'))
    await open()
    fireEvent.click(screen.getByRole('button', { name: 'Install' }))
    await screen.findByText('Not writable')

    const answer = deferred()
    ipc.on('check_content_location_writable', () => answer.promise)
    fireEvent.click(screen.getByRole('button', { name: 'Install' }))
    const checking = await screen.findByRole('button', { name: 'Checking...' })
    expect(checking).toBeDisabled()
    expect(screen.getByRole('button', { name: 'Browse' })).toBeEnabled()
    expect(screen.queryByText('Not writable')).toBeNull()
    await act(async () => answer.resolve(null))
  })

  it('trims the path before probing', async () => {
    const ipc = setup(null)
    ipc.on('browse_directory', () => '  E:\\Audio  ')
    const { probe } = await open()
    fireEvent.click(screen.getByRole('button', { name: 'Browse' }))
    await waitFor(() => expect(path()).toBe('  E:\\Audio  '))
    fireEvent.click(screen.getByRole('button', { name: 'Install' }))
    await waitFor(() => expect(probe.current.currentPage).toBe('installing'))
    expect(ipc.callsOf('check_content_location_writable')[0].args).toEqual({ path: 'E:\\Audio' })
    expect(probe.current.contentLocation).toBe('E:\\Audio')
  })
})

describe('LocationPage answers after "Back"', () => {
  it.each([
    ['the probe', 'check_content_location_writable', 'Install'],
    ['the folder picker', 'browse_directory', 'Browse'],
  ])('%s answering after the user went back changes nothing', async (_name, command, button) => {
    const ipc = setup('D:\\Sounds')
      .on('start_installer_download', () => null)
      .on('check_upia_available', () => true)
    const answer = deferred()
    ipc.on(command, () => answer.promise)
    const { probe } = renderWithState(<AppShell />, { currentPage: 'location' })
    await waitFor(() => expect(screen.getByRole('button', { name: 'Install' })).toBeEnabled())
    fireEvent.click(screen.getByRole('button', { name: button }))
    await waitFor(() => expect(ipc.callsOf(command)).toHaveLength(1))
    if (button === 'Install') expect(screen.getByRole('button', { name: 'Checking...' })).toBeDisabled()

    fireEvent.click(screen.getByRole('button', { name: 'Go back' }))
    await screen.findByText('Choose your setup')
    await act(async () => answer.resolve(command === 'browse_directory' ? 'E:\\Audio' : null))
    await act(() => ipc.settled())
    expect(probe.current).toMatchObject({ currentPage: 'configuration', contentLocation: null })
    expect(ipc.callsOf('get_disk_space').map((c) => c.args)).toEqual([{ path: 'D:\\Sounds' }])
  })
})
