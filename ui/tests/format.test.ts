import { describe, expect, it } from 'vitest'
import { formatBytes, formatPercent, formatSpeed } from '../src/widgets/format'

describe('formatBytes', () => {
  it.each([
    [undefined, '0 MB'],
    [null, '0 MB'],
    [Number.NaN, '0 MB'],
    [0, '0 MB'],
    [524_288, '1 MB'],
    [1_048_576, '1 MB'],
    [314_572_800, '300 MB'],
    [1_073_741_824, '1024 MB'],
    [1_074_790_400, '1.0 GB'],
    [1_288_490_189, '1.2 GB'],
    [2_147_483_648, '2.0 GB'],
  ])('%s bytes -> %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text)
  })
})

describe('formatSpeed', () => {
  it.each([
    [undefined, ''],
    [0, ''],
    [524_288, '0.5 MB/s'],
    [1_048_576, '1.0 MB/s'],
    [5_242_880, '5.0 MB/s'],
  ])('%s B/s -> "%s"', (speed, text) => {
    expect(formatSpeed(speed)).toBe(text)
  })
})

describe('formatPercent', () => {
  it.each([
    [undefined, '0%'],
    [-0.4, '0%'],
    [49.5, '50%'],
    [99.4, '99%'],
    [150, '150%'],
  ])('%s -> %s', (percent, text) => {
    expect(formatPercent(percent)).toBe(text)
  })
})
