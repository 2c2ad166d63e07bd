import { act, render, renderHook } from '@testing-library/react'
import { describe, expect, it } from 'vitest'
import {
  AppStateProvider,
  appReducer,
  initialState,
  useAppState,
  type AppAction,
  type AppState,
} from '../src/state/AppState'

const progress = { total_bytes: 100, downloaded_bytes: 50, percent: 50, speed_bps: 10 }

describe('appReducer', () => {
  const cases: [string, AppAction, Partial<AppState>][] = [
    ['NAVIGATE sets only the current page', { type: 'NAVIGATE', page: 'license' }, { currentPage: 'license' }],
    ['SET_PERSONA stores the role', { type: 'SET_PERSONA', persona: 'composer' }, { persona: 'composer' }],
    [
      'UPDATE_INSTALL_CHOICES merges the given keys only',
      { type: 'UPDATE_INSTALL_CHOICES', choices: { au: false, vst2: false } },
      { installChoices: { ...initialState.installChoices, au: false, vst2: false } },
    ],
    [
      'SET_CONTENT_LOCATION stores the path',
      { type: 'SET_CONTENT_LOCATION', path: 'D:\\Sounds' },
      { contentLocation: 'D:\\Sounds' },
    ],
    [
      'MARK_DOWNLOAD_REQUESTED keeps the key it is not given',
      { type: 'MARK_DOWNLOAD_REQUESTED', requested: { ccx: true } },
      { requestedDownload: { installer: false, ccx: true } },
    ],
    ['SET_PHASE sets the phase', { type: 'SET_PHASE', phase: 'verifying' }, { phase: 'verifying' }],
    [
      'SET_DOWNLOAD_PROGRESS stores the payload',
      { type: 'SET_DOWNLOAD_PROGRESS', progress },
      { downloadProgress: progress },
    ],
    [
      'SET_ERROR stores the download error',
      { type: 'SET_ERROR', error: 'HTTP error: 404' },
      { error: 'HTTP error: 404' },
    ],
    [
      'SET_CCX_ERROR stores the extension error',
      { type: 'SET_CCX_ERROR', error: 'no agent' },
      { ccxError: 'no agent' },
    ],
  ]

  it.each(cases)('%s', (_name, action, changed) => {
    const before = structuredClone(initialState)
    const after = appReducer(initialState, action)
    expect(after).toEqual({ ...initialState, ...changed })
    expect(after).not.toBe(initialState)
    expect(initialState).toEqual(before)
  })

  it('leaves the state untouched for an action of an unlisted type', () => {
    const unknown = { type: 'RESET' } as unknown as AppAction
    expect(appReducer(initialState, unknown)).toBe(initialState)
  })

  it('keeps a recorded download error across navigation', () => {
    let state = appReducer(initialState, { type: 'SET_PHASE', phase: 'download-error' })
    state = appReducer(state, { type: 'SET_ERROR', error: 'Download error: reset' })
    for (const page of ['questionnaire', 'configuration', 'location', 'installing'] as const) {
      state = appReducer(state, { type: 'NAVIGATE', page })
    }
    expect(state).toMatchObject({ phase: 'download-error', error: 'Download error: reset', currentPage: 'installing' })
  })
})

describe('useAppState', () => {
  it('throws outside its provider', () => {
    expect(() => renderHook(() => useAppState())).toThrow('useAppState must be used within AppStateProvider')
  })

  it('hands out dispatch functions that keep their identity across state changes', () => {
    const seen: ReturnType<typeof useAppState>[] = []
    function Spy() {
      seen.push(useAppState())
      return null
    }
    const { rerender } = render(
      <AppStateProvider>
        <Spy />
      </AppStateProvider>,
    )
    const first = seen[0]
    act(() => first.setPhase('downloading'))
    rerender(
      <AppStateProvider>
        <Spy />
      </AppStateProvider>,
    )
    const last = seen[seen.length - 1]
    expect(last.state.phase).toBe('downloading')
    for (const key of Object.keys(first) as (keyof typeof first)[]) {
      if (key !== 'state') expect(last[key]).toBe(first[key])
    }
  })
})
