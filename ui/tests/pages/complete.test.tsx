import { act, fireEvent, screen } from '@testing-library/react'
import { describe, expect, it } from 'vitest'
import { CompletePage } from '../../src/pages/CompletePage'
import { initialState, type AppState } from '../../src/state/AppState'
import { installFakeIpc, type FakeIpc } from '../fakeIpc'
import { renderWithState } from '../render'

const GUIDE =
  'https://www.quarro.example/guide/premiere-plugin-getting-started?utm_source=rudu_installer&utm_medium=premiere_getting_started'
const DOWNLOADS = 'https://www.quarro.example/profile/downloads/'

function setup(): FakeIpc {
  return installFakeIpc()
    .on('launch_app', () => null)
    .on('plugin:opener|open_url', () => null)
    .on('plugin:window|close', () => null)
}

function open(extension: boolean, ccxError: string | null, extra: Partial<AppState> = {}) {
  return renderWithState(<CompletePage />, {
    currentPage: 'complete',
    installChoices: { ...initialState.installChoices, premiere_ccx: extension },
    ccxError,
    ...extra,
  })
}

const buttons = () => screen.getAllByRole('button').map((b) => b.textContent)

describe('CompletePage cases', () => {
  it.each([
    [
      'extension installed',
      true,
      null,
      "You're all set!",
      /^Quarro Studio and the Premiere Pro extension have been installed\./,
      ['Launch Quarro Studio', 'Get Started with the Premiere Plugin'],
      'success',
    ],
    [
      'extension failed',
      true,
      'Install error: UPIA not found',
      'Almost there',
      /couldn't be installed automatically/,
      ['Launch Quarro Studio', 'Install the extension manually'],
      'warning',
    ],
    [
      'application only',
      false,
      'Install error: stale',
      "You're all set!",
      /^Quarro Studio has been installed\. Launch the app to start creating\.$/,
      ['Launch Quarro Studio'],
      'success',
    ],
  ])('%s', (_name, extension, ccxError, title, text, expectedButtons, disc) => {
    open(extension, ccxError, { requestedDownload: { installer: true, ccx: true } })
    expect(screen.getByRole('heading')).toHaveTextContent(title)
    expect(screen.getByText(text)).toBeInTheDocument()
    expect(buttons()).toEqual(expectedButtons)
    expect(screen.queryByText('or') !== null).toBe(extension)
    expect(screen.getByTestId('completion-disc')).toHaveAttribute('data-kind', disc)
    expect(
      screen.getByText('More sound libraries and content packs are available for download inside Quarro Studio.'),
    ).toBeInTheDocument()
  })
})

describe('CompletePage actions', () => {
  it('launches the application, then closes the window', async () => {
    const ipc = setup()
    open(false, null)
    fireEvent.click(screen.getByRole('button', { name: 'Launch Quarro Studio' }))
    await act(() => ipc.settled())
    expect(ipc.commands()).toEqual(['launch_app', 'plugin:window|close'])
  })

  it('keeps the window open when the launch fails', async () => {
    const ipc = setup().on('launch_app', () => {
      throw 'IO error: Access is denied. (os error 5)'
    })
    open(false, null)
    fireEvent.click(screen.getByRole('button', { name: 'Launch Quarro Studio' }))
    await act(() => ipc.settled())
    expect(ipc.commands()).toEqual(['launch_app'])
  })

  it.each([
    ['opens', () => null],
    [
      'fails to open',
      () => {
        throw 'refused'
      },
    ],
  ])('closes the window after the guide %s', async (_name, answer) => {
    const ipc = setup().on('plugin:opener|open_url', answer)
    open(true, null)
    fireEvent.click(screen.getByRole('button', { name: 'Get Started with the Premiere Plugin' }))
    await act(() => ipc.settled())
    expect(ipc.calls.map((c) => [c.command, c.args])).toEqual([
      ['plugin:opener|open_url', { url: GUIDE }],
      ['plugin:window|close', { label: 'main' }],
    ])
  })

  it('opens the account downloads page and leaves the window open', async () => {
    const ipc = setup()
    open(true, 'Install error: UPIA not found')
    fireEvent.click(screen.getByRole('button', { name: 'Install the extension manually' }))
    await act(() => ipc.settled())
    expect(ipc.calls.map((c) => [c.command, c.args])).toEqual([['plugin:opener|open_url', { url: DOWNLOADS }]])
  })
})
