export function LocationPage() {
  return <div />
}
