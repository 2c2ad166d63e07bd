export function CompletePage() {
  return <div />
}
