import { act, fireEvent, screen, waitFor } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { LicensePage } from '../../src/pages/LicensePage'
import { PERSONAS, QuestionnairePage } from '../../src/pages/QuestionnairePage'
import { WelcomePage } from '../../src/pages/WelcomePage'
import { afterPendingCallbacks, installFakeIpc } from '../fakeIpc'
import { renderWithState } from '../render'

afterEach(() => {
  vi.unstubAllGlobals()
})

describe('WelcomePage version line', () => {
  it.each([
    ['both versions', { qs_version: '2.1.0', installer_version: '1.0.3' }, 'Quarro Studio 2.1.0 · Installer 1.0.3'],
    ['no product version', { qs_version: '', installer_version: '1.0.3' }, 'Installer 1.0.3'],
  ])('shows %s', async (_name, answer, line) => {
    installFakeIpc().on('get_version_info', () => answer)
    renderWithState(<WelcomePage />)
    expect(await screen.findByText(line)).toBeInTheDocument()
  })

  it.each([
    [
      'the call fails',
      () => {
        throw 'HTTP error: timeout'
      },
    ],
    ['the answer is not a record', () => null],
  ])('stays hidden when %s', async (_name, answer) => {
    const ipc = installFakeIpc().on('get_version_info', answer)
    renderWithState(<WelcomePage />)
    await waitFor(() => expect(ipc.commands()).toEqual(['get_version_info']))
    await act(() => ipc.calls[0].settled)
    expect(screen.queryByText(/Installer/)).toBeNull()
  })

  it('"Get Started" opens the licence page', async () => {
    installFakeIpc().on('get_version_info', () => null)
    const { probe } = renderWithState(<WelcomePage />)
    fireEvent.click(screen.getByRole('button', { name: 'Get Started' }))
    await waitFor(() => expect(probe.current.currentPage).toBe('license'))
  })
})

describe('LicensePage', () => {
  it.each([
    [
      'shows the fetched text unchanged',
      async () => new Response('Terms\r\n© Quarro — “quoted”'),
      'Terms\r\n© Quarro — “quoted”',
    ],
    ['keeps "Loading..." for an empty text', async () => new Response(''), 'Loading...'],
    ['reports a failed fetch', async () => Promise.reject(new TypeError('blocked')), 'Failed to load license text.'],
    [
      "reports the page's own HTML, which the shell answers for a missing asset",
      async () =>
        new Response('<!doctype html><html><head><title>Quarro Studio</title></head></html>', {
          headers: { 'content-type': 'text/html' },
        }),
      'Failed to load license text.',
    ],
    ['reports a failed status', async () => new Response('Not Found', { status: 404 }), 'Failed to load license text.'],
  ])('%s', async (_name, fetchImpl, shown) => {
    const fetchMock = vi.fn(fetchImpl)
    vi.stubGlobal('fetch', fetchMock)
    const { container } = renderWithState(<LicensePage />)
    await waitFor(() => expect(fetchMock).toHaveBeenCalled())
    // One macrotask after the answer, the page has read its body and shown it.
    await act(async () => {
      await Promise.resolve(fetchMock.mock.results[0].value).catch(() => {})
      await afterPendingCallbacks()
    })
    expect(container.querySelector('pre')!.textContent).toBe(shown)
  })

  it('fetches the licence asset from its own origin', async () => {
    const fetchMock = vi.fn(async () => new Response('x'))
    vi.stubGlobal('fetch', fetchMock)
    renderWithState(<LicensePage />)
    await waitFor(() => expect(fetchMock).toHaveBeenCalledWith(expect.stringMatching(/license\.txt$/)))
  })

  it('enables "Continue" only while the box is ticked, also after a failed load', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => Promise.reject(new Error('no'))),
    )
    const { probe } = renderWithState(<LicensePage />, { currentPage: 'license' })
    const box = screen.getByRole('checkbox', { name: 'I have read and agree to the Quarro Studio License Agreement' })
    const proceed = screen.getByRole('button', { name: 'Continue' })
    expect(box).not.toBeChecked()
    expect(proceed).toBeDisabled()
    fireEvent.click(box)
    expect(proceed).toBeEnabled()
    fireEvent.click(box)
    expect(proceed).toBeDisabled()
    fireEvent.click(box)
    fireEvent.click(proceed)
    await waitFor(() => expect(probe.current.currentPage).toBe('questionnaire'))
  })
})

describe('QuestionnairePage', () => {
  it('lists the seven roles in order', () => {
    renderWithState(<QuestionnairePage />)
    const labels = screen.getAllByRole('button', { pressed: false }).map((b) => b.firstChild?.textContent)
    expect(labels).toEqual(PERSONAS.map((p) => p.label))
  })

  it('needs a role before "Continue" and then stores it without calling the back end', async () => {
    const ipc = installFakeIpc()
    const { probe } = renderWithState(<QuestionnairePage />, { currentPage: 'questionnaire' })
    expect(screen.getByText('Select an option to continue.')).toBeInTheDocument()
    expect(screen.getByRole('button', { name: 'Continue' })).toBeDisabled()

    fireEvent.click(screen.getByRole('button', { name: /Filmmaker/ }))
    fireEvent.click(screen.getByRole('button', { name: /Music Producer/ }))
    fireEvent.click(screen.getByRole('button', { name: /Music Producer/ }))
    expect(screen.getAllByRole('button', { pressed: true })).toHaveLength(1)
    expect(screen.queryByText('Select an option to continue.')).toBeNull()

    fireEvent.click(screen.getByRole('button', { name: 'Continue' }))
    await waitFor(() => expect(probe.current.currentPage).toBe('configuration'))
    expect(probe.current.persona).toBe('music_producer')
    expect(ipc.calls).toEqual([])
  })
})
