import { closeWindow, invokeCommand, openUrl } from '../bridge'
import { ACCOUNT_DOWNLOADS_URL, GUIDE_URL } from '../settings'
import { useAppState } from '../state/AppState'
import { StrokeIcon, TICK_PATH } from '../widgets/icons'

const WARNING_PATH =
  'M12 9v4m0 4h.01M10.29 3.86L1.82 18a2 2 0 001.71 3h16.94a2 2 0 001.71-3L13.71 3.86a2 2 0 00-3.42 0z'

type CompletionCase = 'partial' | 'with-extension' | 'application-only'

const CASES: Record<CompletionCase, { heading: string; text: string }> = {
  partial: {
    heading: 'Almost there',
    text:
      "Quarro Studio has been installed, but the Premiere Pro extension couldn't be installed automatically. " +
      'You can download and install it manually from your Quarro account. Launch the app to start creating.',
  },
  'with-extension': {
    heading: "You're all set!",
    text:
      'Quarro Studio and the Premiere Pro extension have been installed. Launch the app, or open the panel in ' +
      'Premiere from Window > UXP Plugins (restart Premiere if it was open during install).',
  },
  'application-only': {
    heading: "You're all set!",
    text: 'Quarro Studio has been installed. Launch the app to start creating.',
  },
}

export function CompletePage() {
  const { state } = useAppState()
  const withExtension = state.installChoices.premiere_ccx
  const kind: CompletionCase = withExtension ? (state.ccxError ? 'partial' : 'with-extension') : 'application-only'
  const { heading, text } = CASES[kind]

  async function launch() {
    try {
      await invokeCommand('launch_app')
    } catch {
      // The application did not start: keep the window so the user can try again.
      return
    }
    await closeWindow()
  }

  async function openGuide() {
    await openUrl(GUIDE_URL)
    await closeWindow()
  }

  return (
    <div className="flex w-full max-w-xl flex-col items-center text-center">
      <div
        data-testid="completion-disc"
        data-kind={kind === 'partial' ? 'warning' : 'success'}
        className={`mb-8 flex h-20 w-20 items-center justify-center rounded-full ${
          kind === 'partial' ? 'bg-yellow-500/20 text-yellow-400' : 'bg-green-500/20 text-green-400'
        }`}
      >
        <StrokeIcon path={kind === 'partial' ? WARNING_PATH : TICK_PATH} size={40} strokeWidth={2} />
      </div>
      <h1 className="mb-3 font-heading text-page-sm">{heading}</h1>
      <p className="mb-8 max-w-sm text-body-md text-quarro-text-secondary">{text}</p>
      <div className="flex flex-col items-center gap-3">
        <button type="button" className="btn-primary whitespace-nowrap text-body" onClick={() => void launch()}>
          Launch Quarro Studio
        </button>
        {withExtension && <span className="text-body-md text-quarro-text-neutral-secondary">or</span>}
        {kind === 'with-extension' && (
          <button type="button" className="btn-secondary whitespace-nowrap text-body" onClick={() => void openGuide()}>
            Get Started with the Premiere Plugin
          </button>
        )}
        {kind === 'partial' && (
          <button
            type="button"
            className="btn-secondary whitespace-nowrap text-body"
            onClick={() => void openUrl(ACCOUNT_DOWNLOADS_URL)}
          >
            Install the extension manually
          </button>
        )}
      </div>
      <p className="mt-6 max-w-xs text-xs text-quarro-text-neutral-secondary">
        More sound libraries and content packs are available for download inside Quarro Studio.
      </p>
    </div>
  )
}
