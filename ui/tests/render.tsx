import { render } from '@testing-library/react'
import { useEffect, type ReactElement } from 'react'
import { AppStateProvider, initialState, useAppState, type AppState } from '../src/state/AppState'

export interface StateProbe {
  current: AppState
}

function Probe({ stateRef }: { stateRef: StateProbe }) {
  const { state } = useAppState()
  useEffect(() => {
    stateRef.current = state
  })
  return null
}

/** Renders `ui` inside a provider that starts from `initialState` with `overrides`. */
export function renderWithState(ui: ReactElement, overrides: Partial<AppState> = {}) {
  const start: AppState = { ...initialState, ...overrides }
  const probe: StateProbe = { current: start }
  const result = render(
    <AppStateProvider initial={start}>
      <Probe stateRef={probe} />
      {ui}
    </AppStateProvider>,
  )
  return { ...result, probe }
}
