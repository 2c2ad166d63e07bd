import ts from 'typescript'

/**
 * The words that a script can hand to an element's class list: those of its
 * string and template literals. Comments, identifiers and the text that the
 * pages show (JSX text) are not read, so words there ("table", ".filter(")
 * never become rules of the style sheet.
 */
export function classCandidates(source: string, kind: 'ts' | 'tsx'): string[] {
  const file = ts.createSourceFile(
    `source.${kind}`,
    source,
    ts.ScriptTarget.Latest,
    false,
    kind === 'tsx' ? ts.ScriptKind.TSX : ts.ScriptKind.TS,
  )
  const words: string[] = []
  const visit = (node: ts.Node) => {
    if (ts.isStringLiteralLike(node) || ts.isTemplateLiteralToken(node)) {
      words.push(...node.text.split(/\s+/).filter(Boolean))
    }
    node.forEachChild(visit)
  }
  visit(file)
  return words
}

/** The words of a document's class attributes; its styles, scripts and text are not read. */
export function htmlClassCandidates(source: string): string[] {
  const words: string[] = []
  for (const [, double, single] of source.matchAll(/\sclass\s*=\s*(?:"([^"]*)"|'([^']*)')/gi)) {
    words.push(...(double ?? single).split(/\s+/).filter(Boolean))
  }
  return words
}
