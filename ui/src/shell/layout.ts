import type { PageId } from '../state/types'
import type { Step } from '../widgets/StepIndicator'

export const STEPS: readonly Step[] = [
  { id: 'license', label: 'License' },
  { id: 'questionnaire', label: 'About You' },
  { id: 'configuration', label: 'Configuration' },
  { id: 'location', label: 'Location' },
  { id: 'installing', label: 'Install' },
]

export const BACK_TARGETS: Partial<Record<PageId, PageId>> = {
  license: 'welcome',
  questionnaire: 'license',
  configuration: 'questionnaire',
  location: 'configuration',
}

export const PRE_INSTALL_PAGES: readonly PageId[] = ['welcome', 'license', 'questionnaire', 'configuration', 'location']
