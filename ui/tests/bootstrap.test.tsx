import { act, waitFor } from '@testing-library/react'
import { describe, expect, it, vi } from 'vitest'
import { DownloadBootstrap } from '../src/shell/DownloadBootstrap'
import { afterPendingCallbacks, deferred, installFakeIpc } from './fakeIpc'
import { renderWithState } from './render'

const EVENTS = ['download-progress', 'download-complete', 'download-verifying', 'download-error', 'ccx-download-error']

function startCalls(ipc: ReturnType<typeof installFakeIpc>) {
  return ipc.callsOf('start_installer_download').map((call) => call.args)
}

describe('DownloadBootstrap', () => {
  it('subscribes to the five events one after another, then starts the installer download once', async () => {
    const ipc = installFakeIpc().on('start_installer_download', () => null)
    const gates: ReturnType<typeof deferred<void>>[] = []
    ipc.listenGate = () => {
      const gate = deferred<void>()
      gates.push(gate)
      return gate.promise
    }
    const { probe } = renderWithState(<DownloadBootstrap />)

    for (let i = 0; i < EVENTS.length; i++) {
      await waitFor(() => expect(gates).toHaveLength(i + 1))
      // The next subscription is made only once the previous one is answered.
      await act(afterPendingCallbacks)
      expect(gates).toHaveLength(i + 1)
      expect(ipc.callsOf('plugin:event|listen')).toHaveLength(i + 1)
      expect(ipc.commands()).toEqual([])
      gates[i].resolve()
    }
    await waitFor(() => expect(ipc.commands()).toEqual(['start_installer_download']))
    await act(() => ipc.settled())

    expect(ipc.callsOf('plugin:event|listen').map((call) => call.args.event)).toEqual(EVENTS)
    expect(ipc.commands()).toEqual(['start_installer_download'])
    expect(startCalls(ipc)).toEqual([{ includeInstaller: true, includeCcx: false }])
    expect(probe.current.phase).toBe('downloading')
    expect(probe.current.requestedDownload).toEqual({ installer: true, ccx: false })
  })

  it('does not wait for the start call to answer', async () => {
    const never = deferred()
    installFakeIpc().on('start_installer_download', () => never.promise)
    const { probe } = renderWithState(<DownloadBootstrap />)
    await waitFor(() => expect(probe.current.requestedDownload.installer).toBe(true))
  })

  it('records a start that the back end refuses as the download error, since no event will follow', async () => {
    installFakeIpc().on('start_installer_download', () => {
      throw 'IO error: Permission denied (os error 13)'
    })
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { probe } = renderWithState(<DownloadBootstrap />)
    await waitFor(() => expect(probe.current.phase).toBe('download-error'))
    expect(probe.current).toMatchObject({
      error: 'IO error: Permission denied (os error 13)',
      requestedDownload: { installer: true, ccx: false },
    })
    expect(consoleError).toHaveBeenCalledWith('Download start failed:', 'IO error: Permission denied (os error 13)')
  })

  it('records the download events in the page state', async () => {
    const ipc = installFakeIpc().on('start_installer_download', () => null)
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { probe } = renderWithState(<DownloadBootstrap />)
    await waitFor(() => expect(probe.current.requestedDownload.installer).toBe(true))

    const progress = { total_bytes: 10, downloaded_bytes: 10, percent: 100, speed_bps: 0 }
    act(() => ipc.emit('download-progress', progress))
    expect(probe.current.downloadProgress).toEqual(progress)
    act(() => ipc.emit('download-verifying'))
    expect(probe.current.phase).toBe('verifying')
    act(() => ipc.emit('download-complete'))
    expect(probe.current.phase).toBe('downloaded')
    act(() => ipc.emit('download-error', 'Download error: connection reset'))
    expect(probe.current).toMatchObject({ phase: 'download-error', error: 'Download error: connection reset' })
    expect(error).toHaveBeenCalledWith('Download error:', 'Download error: connection reset')

    act(() => ipc.emit('ccx-download-error', 'HTTP error: 404'))
    expect(warn).toHaveBeenCalledWith('CCX download failed:', 'HTTP error: 404')
    expect(probe.current.ccxError).toBeNull()
  })

  it.each([null, 42, { code: 7 }, ''])('records a fallback text for a "download-error" payload %o', async (payload) => {
    const ipc = installFakeIpc().on('start_installer_download', () => null)
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const { probe } = renderWithState(<DownloadBootstrap />)
    await waitFor(() => expect(probe.current.requestedDownload.installer).toBe(true))
    act(() => ipc.emit('download-error', payload))
    expect(probe.current).toMatchObject({ phase: 'download-error', error: 'Download error: the download failed' })
  })

  it('skips the remaining subscriptions after a refused one but still starts the download', async () => {
    const ipc = installFakeIpc().on('start_installer_download', () => null)
    ipc.on('plugin:event|listen', (args) => {
      if (args.event === 'download-verifying') throw 'not allowed'
    })
    renderWithState(<DownloadBootstrap />)
    await waitFor(() => expect(startCalls(ipc)).toHaveLength(1))
    expect(ipc.callsOf('plugin:event|listen').map((call) => call.args.event)).toEqual(EVENTS.slice(0, 3))
  })

  it('ends its subscriptions when unmounted', async () => {
    const ipc = installFakeIpc().on('start_installer_download', () => null)
    const { unmount } = renderWithState(<DownloadBootstrap />)
    await waitFor(() => expect(startCalls(ipc)).toHaveLength(1))
    for (const event of EVENTS) expect(ipc.listenerCount(event)).toBe(1)
    unmount()
    await waitFor(() => expect(ipc.callsOf('plugin:event|unlisten')).toHaveLength(EVENTS.length))
    for (const event of EVENTS) expect(ipc.listenerCount(event)).toBe(0)
  })
})
