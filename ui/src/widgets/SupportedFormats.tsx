const FORMAT_WORDS = ['Standalone', 'VST3', 'Audio Unit', 'AAX', 'Premiere']

export function SupportedFormats() {
  return (
    <div className="flex gap-3 text-xs text-quarro-text-secondary/50">
      {FORMAT_WORDS.map((word) => (
        <span key={word}>{word}</span>
      ))}
    </div>
  )
}
