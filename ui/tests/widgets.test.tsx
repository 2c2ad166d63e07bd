import { fireEvent, render, screen } from '@testing-library/react'
import { describe, expect, it } from 'vitest'
import { STEPS } from '../src/shell/layout'
import { BackButton } from '../src/widgets/BackButton'
import { DownloadIndicator } from '../src/widgets/DownloadIndicator'
import { ProgressBar } from '../src/widgets/ProgressBar'
import { ProgressRing } from '../src/widgets/ProgressRing'
import { StepIndicator } from '../src/widgets/StepIndicator'
import { renderWithState } from './render'

const C44 = 2 * Math.PI * 20.5

describe('ProgressRing', () => {
  it.each([
    ['a missing percent', undefined, C44, '0%'],
    ['a negative percent', -5, C44, '0%'],
    ['a half-way percent', 50, C44 / 2, '50%'],
    ['a percent above 100', 150, 0, '100%'],
  ])('clamps %s', (_name, percent, offset, text) => {
    render(<ProgressRing size={44} percent={percent} label="" />)
    const arc = screen.getByTestId('ring-arc')
    expect(Number(arc.getAttribute('stroke-dashoffset'))).toBeCloseTo(offset, 6)
    expect(screen.getByRole('img')).toHaveAccessibleName(`Download progress: ${text}`)
    expect(screen.getByText(text)).toBeInTheDocument()
  })

  it('draws a 44 px ring with radius 20.5, a 9 px label and a blue arc', () => {
    render(<ProgressRing size={44} percent={10} label="" />)
    const arc = screen.getByTestId('ring-arc')
    expect(arc).toHaveAttribute('r', '20.5')
    expect(Number(arc.getAttribute('stroke-dasharray'))).toBeCloseTo(128.8, 1)
    expect(arc).toHaveAttribute('stroke', '#376cf5')
    expect(screen.getByText('10%')).toHaveStyle({ fontSize: '9px' })
  })

  it('shows a full green arc with an 18.48 px tick when complete', () => {
    const { container } = render(<ProgressRing size={44} percent={20} label="" complete />)
    const arc = screen.getByTestId('ring-arc')
    expect(arc).toHaveAttribute('stroke', '#4ade80')
    expect(arc).toHaveAttribute('stroke-dashoffset', '0')
    const tick = container.querySelector('path')!.closest('svg')!
    expect(Number(tick.getAttribute('width'))).toBeCloseTo(18.48, 6)
    expect(screen.queryByText('20%')).toBeNull()
  })

  it('shows its label as a tooltip only while hovered, and never an empty one', () => {
    const { rerender } = render(<ProgressRing percent={5} label="300 MB / 1.2 GB" />)
    expect(screen.queryByRole('tooltip')).toBeNull()
    fireEvent.mouseEnter(screen.getByRole('img'))
    expect(screen.getByRole('tooltip')).toHaveTextContent('300 MB / 1.2 GB')
    fireEvent.mouseLeave(screen.getByRole('img'))
    expect(screen.queryByRole('tooltip')).toBeNull()

    rerender(<ProgressRing percent={5} label="" />)
    fireEvent.mouseEnter(screen.getByRole('img'))
    expect(screen.queryByRole('tooltip')).toBeNull()
  })
})

describe('ProgressBar', () => {
  it.each([
    [-10, '0%'],
    [42, '42%'],
    [250, '100%'],
  ])('fills %s as %s', (percent, width) => {
    render(<ProgressBar percent={percent} />)
    expect(screen.getByTestId('progress-fill')).toHaveStyle({ width })
  })
})

describe('StepIndicator', () => {
  it('on the location step shows three ticked steps, the fourth current and the fifth upcoming', () => {
    const { container } = render(<StepIndicator steps={STEPS} currentIndex={3} />)
    const states = [...container.querySelectorAll('[data-step]')].map((el) => [
      el.getAttribute('data-step'),
      el.getAttribute('data-state'),
    ])
    expect(states).toEqual([
      ['license', 'done'],
      ['questionnaire', 'done'],
      ['configuration', 'done'],
      ['location', 'current'],
      ['installing', 'upcoming'],
    ])
    const discs = [...container.querySelectorAll('[data-step] > div')]
    expect(discs.map((disc) => disc.textContent)).toEqual(['', '', '', '4', '5'])
    expect(discs.slice(0, 3).every((disc) => disc.querySelector('svg'))).toBe(true)
    const connectors = screen.getAllByTestId('step-connector')
    expect(connectors.map((c) => c.classList.contains('bg-quarro-brand'))).toEqual([true, true, true, false])
    expect(screen.getByText('Location')).toHaveClass('text-white', 'font-medium')
  })
})

describe('BackButton', () => {
  it('renders nothing without an action', () => {
    const { container } = render(<BackButton />)
    expect(container).toBeEmptyDOMElement()
  })

  it('runs its action', () => {
    let clicks = 0
    render(<BackButton onClick={() => clicks++} />)
    fireEvent.click(screen.getByRole('button', { name: 'Go back' }))
    expect(clicks).toBe(1)
  })
})

describe('DownloadIndicator', () => {
  const progress = { total_bytes: 1_288_490_189, downloaded_bytes: 314_572_800, percent: 24.4, speed_bps: 0 }

  it('renders nothing before any progress arrived', () => {
    renderWithState(<DownloadIndicator />, { phase: 'downloading' })
    expect(screen.queryByRole('img')).toBeNull()
  })

  it('labels a running download with its byte counts', () => {
    renderWithState(<DownloadIndicator />, { phase: 'downloading', downloadProgress: progress })
    fireEvent.mouseEnter(screen.getByRole('img'))
    expect(screen.getByRole('tooltip')).toHaveTextContent('300 MB / 1.2 GB')
    expect(screen.getByText('24%')).toBeInTheDocument()
  })

  it('keeps the last progress without an error look after a download error', () => {
    renderWithState(<DownloadIndicator />, { phase: 'download-error', downloadProgress: progress })
    expect(screen.getByTestId('ring-arc')).toHaveAttribute('stroke', '#376cf5')
  })

  it.each([
    ['welcome', true],
    ['license', false],
    ['location', false],
  ] as const)('once downloaded, on %s shows the ready ring: %s', (page, shown) => {
    renderWithState(<DownloadIndicator />, {
      phase: 'downloaded',
      currentPage: page,
      downloadProgress: { ...progress, downloaded_bytes: progress.total_bytes, percent: 100 },
    })
    if (!shown) {
      expect(screen.queryByRole('img')).toBeNull()
      return
    }
    expect(screen.getByTestId('ring-arc')).toHaveAttribute('stroke', '#4ade80')
    fireEvent.mouseEnter(screen.getByRole('img'))
    expect(screen.getByRole('tooltip')).toHaveTextContent('Quarro Studio ready to install')
  })
})
