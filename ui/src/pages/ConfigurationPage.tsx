export function ConfigurationPage() {
  return <div />
}
