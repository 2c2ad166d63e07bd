export function LicensePage() {
  return <div />
}
