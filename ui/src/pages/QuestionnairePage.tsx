export function QuestionnairePage() {
  return <div />
}
