import { invokeCommand, isRecord } from '.'

/** Whether the back end runs on Windows; rejects when the platform query fails. */
export async function queryIsWindows(): Promise<boolean> {
  const platform: unknown = await invokeCommand('get_platform_info')
  return isRecord(platform) && platform.os === 'windows'
}
