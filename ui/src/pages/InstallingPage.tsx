export function InstallingPage() {
  return <div />
}
