import type { ComponentType } from 'react'
import { CompletePage } from '../pages/CompletePage'
import { ConfigurationPage } from '../pages/ConfigurationPage'
import { InstallingPage } from '../pages/InstallingPage'
import { LicensePage } from '../pages/LicensePage'
import { LocationPage } from '../pages/LocationPage'
import { QuestionnairePage } from '../pages/QuestionnairePage'
import { WelcomePage } from '../pages/WelcomePage'
import { useAppState } from '../state/AppState'
import type { PageId } from '../state/types'
import { BackButton } from '../widgets/BackButton'
import { DownloadIndicator } from '../widgets/DownloadIndicator'
import { StepIndicator } from '../widgets/StepIndicator'
import { DownloadBootstrap } from './DownloadBootstrap'
import { BACK_TARGETS, PRE_INSTALL_PAGES, STEPS } from './layout'

export const PAGES: Record<PageId, ComponentType> = {
  welcome: WelcomePage,
  license: LicensePage,
  questionnaire: QuestionnairePage,
  configuration: ConfigurationPage,
  location: LocationPage,
  installing: InstallingPage,
  complete: CompletePage,
}

export function AppShell() {
  const { state, navigate } = useAppState()
  const page = state.currentPage
  const Page = PAGES[page]
  const backTarget = BACK_TARGETS[page]
  const showBack = page !== 'installing' && page !== 'complete'
  const showSteps = page !== 'welcome' && page !== 'complete'

  return (
    <div className="relative flex h-screen w-screen flex-col overflow-hidden bg-quarro-background text-white">
      <DownloadBootstrap />
      {showBack && <BackButton onClick={backTarget ? () => navigate(backTarget) : undefined} />}
      {showSteps && (
        <div className="px-8 pt-6">
          <StepIndicator steps={STEPS} currentIndex={STEPS.findIndex((step) => step.id === page)} />
        </div>
      )}
      <main className="flex flex-1 items-center justify-center px-8 pb-8">
        <Page />
      </main>
      {PRE_INSTALL_PAGES.includes(page) && (
        <div className="absolute bottom-12 right-6">
          <DownloadIndicator />
        </div>
      )}
    </div>
  )
}
