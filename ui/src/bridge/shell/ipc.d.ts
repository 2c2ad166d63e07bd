// The transport object that the native shell injects before any page script runs.
export interface QsIpc {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>
  transformCallback(fn: (value: unknown) => void, once?: boolean): number
  unregisterCallback(id: number): void
}

declare global {
  interface Window {
    __QS_IPC__?: QsIpc
  }
}
