import { describe, expect, it } from 'vitest'
import { closeWindow, invokeCommand, listenEvent, openUrl } from '../src/bridge'
import { installFakeIpc } from './fakeIpc'

describe('invokeCommand', () => {
  it('resolves with the result and sends an empty record when no arguments are given', async () => {
    const ipc = installFakeIpc().on('get_platform_info', () => ({ os: 'windows', arch: 'x86_64', is_macos: false }))
    await expect(invokeCommand('get_platform_info')).resolves.toEqual({
      os: 'windows',
      arch: 'x86_64',
      is_macos: false,
    })
    expect(ipc.calls).toEqual([{ command: 'get_platform_info', args: {} }])
  })

  it("passes a command's error text through unchanged", async () => {
    installFakeIpc().on('launch_app', () => {
      throw 'IO error: No such file or directory (os error 2)'
    })
    await expect(invokeCommand('launch_app')).rejects.toBe('IO error: No such file or directory (os error 2)')
  })

  it('rejects with an Error, not a text, when the shell transport is missing', async () => {
    const failure = await invokeCommand('get_version_info').catch((error: unknown) => error)
    expect(failure).toBeInstanceOf(Error)
  })
})

describe('listenEvent', () => {
  it('delivers the shell event record and ends the subscription on the shell side too', async () => {
    const ipc = installFakeIpc()
    const payloads: unknown[] = []
    const unsubscribe = await listenEvent('download-progress', (event) => payloads.push(event.payload))
    ipc.emit('download-progress', { percent: 5 })
    unsubscribe()
    ipc.emit('download-progress', { percent: 6 })
    expect(payloads).toEqual([{ percent: 5 }])
    expect(ipc.callsOf('plugin:event|unlisten')).toEqual([
      { command: 'plugin:event|unlisten', args: { event: 'download-progress', eventId: expect.any(Number) } },
    ])
  })

  it.each([
    ['the shell refuses the subscription', true],
    ['the shell transport is missing', false],
  ])('resolves a do-nothing unsubscribe when %s', async (_name, withShell) => {
    if (withShell) {
      installFakeIpc().on('plugin:event|listen', () => {
        throw 'plugin:event|listen not allowed. Permissions associated with this command: none'
      })
    }
    const unsubscribe = await listenEvent('download-error', () => {})
    expect(() => unsubscribe()).not.toThrow()
  })
})

describe('openUrl and closeWindow', () => {
  it('ask the shell to open the address and close window "main"', async () => {
    const ipc = installFakeIpc()
      .on('plugin:opener|open_url', () => null)
      .on('plugin:window|close', () => null)
    await openUrl('https://www.quarro.example/profile/downloads/')
    await closeWindow()
    expect(ipc.calls).toEqual([
      { command: 'plugin:opener|open_url', args: { url: 'https://www.quarro.example/profile/downloads/' } },
      { command: 'plugin:window|close', args: { label: 'main' } },
    ])
  })

  it('swallow refusals and a missing shell', async () => {
    installFakeIpc()
      .on('plugin:opener|open_url', () => {
        throw 'refused'
      })
      .on('plugin:window|close', () => {
        throw 'plugin:window|close not allowed. Permissions associated with this command: none'
      })
    await expect(openUrl('file:///etc/passwd')).resolves.toBeUndefined()
    await expect(closeWindow()).resolves.toBeUndefined()
    delete window.__QS_IPC__
    await expect(openUrl('https://x.example/')).resolves.toBeUndefined()
    await expect(closeWindow()).resolves.toBeUndefined()
  })
})
