import { describe, expect, it } from 'vitest'
import {
  INITIAL_INSTALL_PROGRESS,
  installStep,
  shownProgress,
  type InstallProgress,
  type InstallStep,
  type RecordedDownload,
} from '../../src/pages/installProgress'
import type { Phase } from '../../src/state/types'

const DOWNLOADING: RecordedDownload = { phase: 'downloading', error: null }
const run = (steps: InstallStep[], recorded: RecordedDownload = DOWNLOADING) =>
  shownProgress(steps.reduce(installStep, INITIAL_INSTALL_PROGRESS), recorded)

describe('shownProgress at opening', () => {
  it.each<[Phase, string | null, Partial<InstallProgress>]>([
    ['idle', null, { view: 'downloading', errorText: null }],
    ['downloading', null, { view: 'downloading', errorText: null }],
    ['verifying', null, { view: 'verifying' }],
    ['downloaded', null, { view: 'waiting' }],
    ['download-error', 'HTTP error: 503', { view: 'error', errorText: 'HTTP error: 503' }],
    // A start the back end refused leaves the phase at downloading with the error recorded.
    [
      'downloading',
      'IO error: Is a directory (os error 21)',
      { view: 'error', errorText: 'IO error: Is a directory (os error 21)' },
    ],
  ])('phase %s with error %s shows %o', (phase, error, expected) => {
    expect(run([], { phase, error })).toMatchObject(expected)
  })
})

describe('installStep', () => {
  it.each<[string, InstallStep[], Partial<InstallProgress>]>([
    ['verifying, then complete', [{ type: 'download-verifying' }, { type: 'download-complete' }], { view: 'waiting' }],
    [
      'a download error stays, whatever follows',
      [
        { type: 'download-error', text: 'Download error: connection reset' },
        { type: 'download-complete' },
        { type: 'installer-started' },
      ],
      { view: 'error', errorText: 'Download error: connection reset' },
    ],
    [
      'the command error replaces the installer event message',
      [
        { type: 'download-complete' },
        { type: 'install-started' },
        { type: 'installer-progress', payload: { phase: 'cancelled', message: 'Installation was cancelled.' } },
        { type: 'installer-failed', error: 'Install error: Installation cancelled by user' },
      ],
      {
        view: 'error',
        errorText: 'Install error: Installation cancelled by user',
        statusLine: 'Installation was cancelled.',
      },
    ],
    [
      'a non-text command error',
      [{ type: 'installer-failed', error: new Error('shell gone') }],
      { view: 'error', errorText: 'Installation failed' },
    ],
    [
      'an installer event that is not a record',
      [{ type: 'download-complete' }, { type: 'installer-progress', payload: null }],
      { view: 'waiting', statusLine: null },
    ],
    [
      'an installing event',
      [
        { type: 'install-started' },
        { type: 'installer-progress', payload: { phase: 'installing', message: 'Copying' } },
      ],
      { view: 'installing', statusLine: 'Copying' },
    ],
    [
      'the completion event',
      [{ type: 'installer-progress', payload: { phase: 'complete', message: 'Installation complete!' } }],
      { view: 'complete' },
    ],
    [
      'a finished download reported again while installing',
      [{ type: 'download-complete' }, { type: 'install-started' }, { type: 'download-complete' }],
      { view: 'installing' },
    ],
    [
      'the extension failing, then the installer',
      [
        { type: 'ccx-download-error', payload: 'HTTP error: 404' },
        { type: 'install-started' },
        { type: 'ccx-install-started' },
        { type: 'ccx-install-progress', payload: { step: 2 } },
        { type: 'ccx-install-failed', text: 'Install error: UPIA not found' },
        { type: 'installer-started' },
        { type: 'installer-log', payload: 'not a list' },
        { type: 'installer-log', payload: ['one', 2] },
      ],
      {
        view: 'installing',
        statusLine: 'Premiere extension installation update',
        logLines: [
          'Installing Premiere Pro extension...',
          'Premiere extension installation update',
          '⚠ Premiere Pro extension installation failed: Install error: UPIA not found',
          'You can install the extension manually later from Adobe Exchange',
          'one',
          '2',
        ],
      },
    ],
  ])('%s', (_name, steps, expected) => {
    expect(run(steps)).toMatchObject(expected)
  })

  it('keeps a recorded download error in view when the download completes afterwards', () => {
    const refused = 'IO error: Is a directory (os error 21)'
    expect(run([{ type: 'download-complete' }], { phase: 'downloaded', error: refused })).toMatchObject({
      view: 'error',
      errorText: refused,
    })
  })

  it('never changes the record it is given', () => {
    const start = structuredClone(INITIAL_INSTALL_PROGRESS)
    const steps: InstallStep[] = [
      { type: 'install-started' },
      { type: 'installer-log', payload: ['x'] },
      { type: 'download-error', text: 'e' },
    ]
    steps.reduce(installStep, start)
    expect(start).toEqual(INITIAL_INSTALL_PROGRESS)
  })
})
