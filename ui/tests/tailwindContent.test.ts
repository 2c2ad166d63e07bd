import { describe, expect, it } from 'vitest'
import { classCandidates, htmlClassCandidates } from '../tailwind.content'

describe('the style sheet scan', () => {
  it('reads the class strings of a page and nothing of its comments, names or text', () => {
    const source = `
      // Each block keeps a table of the ring's hidden filter.
      /* a transition */
      const ROW = 'flex gap-2'
      const table = rows.filter((ring) => ring.hidden)
      export function Row({ on }: { on: boolean }) {
        return <div className={\`\${ROW} p-3 \${on ? 'border-quarro-brand' : "border-quarro-border-swatch"}\`}>
          Shown block text <span className="text-xs hover:bg-white/5">{table.length}</span>
        </div>
      }`
    expect(classCandidates(source, 'tsx')).toEqual([
      'flex',
      'gap-2',
      'p-3',
      'border-quarro-brand',
      'border-quarro-border-swatch',
      'text-xs',
      'hover:bg-white/5',
    ])
  })

  it('reads a plain script with a type assertion', () => {
    expect(classCandidates('const x = <string>y // hidden\nexport const C = `mt-2  mb-4`', 'ts')).toEqual([
      'mt-2',
      'mb-4',
    ])
  })

  it("reads only a document's class attributes", () => {
    const html = `<style>body { overflow: hidden; }</style>
      <div id="root" class="flex h-screen"></div><p class='text-sm'>a table</p>`
    expect(htmlClassCandidates(html)).toEqual(['flex', 'h-screen', 'text-sm'])
  })
})
