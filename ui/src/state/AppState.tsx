import { createContext, useContext, useMemo, useReducer, type ReactNode } from 'react'
import type { DownloadProgressEvent, InstallChoices, PageId, Phase, RequestedDownload } from './types'

export interface AppState {
  currentPage: PageId
  persona: string | null
  installChoices: InstallChoices
  contentLocation: string | null
  requestedDownload: RequestedDownload
  phase: Phase
  downloadProgress: DownloadProgressEvent | null
  error: string | null
  ccxError: string | null
}

export const initialState: AppState = {
  currentPage: 'welcome',
  persona: null,
  installChoices: {
    standalone: true,
    vst2: true,
    vst3: true,
    au: true,
    aax: true,
    premiere_ccx: true,
  },
  contentLocation: null,
  requestedDownload: { installer: false, ccx: false },
  phase: 'idle',
  downloadProgress: null,
  error: null,
  ccxError: null,
}

export type AppAction =
  | { type: 'NAVIGATE'; page: PageId }
  | { type: 'SET_PERSONA'; persona: string | null }
  | { type: 'UPDATE_INSTALL_CHOICES'; choices: Partial<InstallChoices> }
  | { type: 'SET_CONTENT_LOCATION'; path: string | null }
  | { type: 'MARK_DOWNLOAD_REQUESTED'; requested: Partial<RequestedDownload> }
  | { type: 'SET_PHASE'; phase: Phase }
  | { type: 'SET_DOWNLOAD_PROGRESS'; progress: DownloadProgressEvent | null }
  | { type: 'SET_ERROR'; error: string | null }
  | { type: 'SET_CCX_ERROR'; error: string | null }

export function appReducer(state: AppState, action: AppAction): AppState {
  switch (action.type) {
    case 'NAVIGATE':
      return { ...state, currentPage: action.page }
    case 'SET_PERSONA':
      return { ...state, persona: action.persona }
    case 'UPDATE_INSTALL_CHOICES':
      return { ...state, installChoices: { ...state.installChoices, ...action.choices } }
    case 'SET_CONTENT_LOCATION':
      return { ...state, contentLocation: action.path }
    case 'MARK_DOWNLOAD_REQUESTED':
      return { ...state, requestedDownload: { ...state.requestedDownload, ...action.requested } }
    case 'SET_PHASE':
      return { ...state, phase: action.phase }
    case 'SET_DOWNLOAD_PROGRESS':
      return { ...state, downloadProgress: action.progress }
    case 'SET_ERROR':
      return { ...state, error: action.error }
    case 'SET_CCX_ERROR':
      return { ...state, ccxError: action.error }
    default: {
      // Every listed type is handled above; anything else leaves the state alone.
      const unhandled: never = action
      void unhandled
      return state
    }
  }
}

export interface AppActions {
  navigate: (page: PageId) => void
  setPersona: (persona: string | null) => void
  updateInstallChoices: (choices: Partial<InstallChoices>) => void
  setContentLocation: (path: string | null) => void
  markDownloadRequested: (requested: Partial<RequestedDownload>) => void
  setPhase: (phase: Phase) => void
  setDownloadProgress: (progress: DownloadProgressEvent | null) => void
  setError: (error: string | null) => void
  setCcxError: (error: string | null) => void
}

export interface AppContextValue extends AppActions {
  state: AppState
}

const AppStateContext = createContext<AppContextValue | null>(null)

export function AppStateProvider({
  children,
  initial = initialState,
}: {
  children: ReactNode
  /** Starting record; the page always starts at `initialState`, tests may start elsewhere. */
  initial?: AppState
}) {
  const [state, dispatch] = useReducer(appReducer, initial)

  // `dispatch` never changes, so these keep their identity for the provider's life.
  const actions = useMemo<AppActions>(
    () => ({
      navigate: (page) => dispatch({ type: 'NAVIGATE', page }),
      setPersona: (persona) => dispatch({ type: 'SET_PERSONA', persona }),
      updateInstallChoices: (choices) => dispatch({ type: 'UPDATE_INSTALL_CHOICES', choices }),
      setContentLocation: (path) => dispatch({ type: 'SET_CONTENT_LOCATION', path }),
      markDownloadRequested: (requested) => dispatch({ type: 'MARK_DOWNLOAD_REQUESTED', requested }),
      setPhase: (phase) => dispatch({ type: 'SET_PHASE', phase }),
      setDownloadProgress: (progress) => dispatch({ type: 'SET_DOWNLOAD_PROGRESS', progress }),
      setError: (error) => dispatch({ type: 'SET_ERROR', error }),
      setCcxError: (error) => dispatch({ type: 'SET_CCX_ERROR', error }),
    }),
    [],
  )

  const value = useMemo<AppContextValue>(() => ({ state, ...actions }), [state, actions])

  return <AppStateContext.Provider value={value}>{children}</AppStateContext.Provider>
}

export function useAppState(): AppContextValue {
  const value = useContext(AppStateContext)
  if (!value) {
    throw new Error('useAppState must be used within AppStateProvider')
  }
  return value
}
