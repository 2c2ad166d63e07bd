// The native commands the page calls, with their arguments and what they answer.
// Answers come from the native side: pages still check the shape where they depend on it.
import type { DiskSpaceInfo, InstallChoices, PlatformInfo, VersionInfo } from '../state/types'

type NoArgs = Record<string, never>

export interface Commands {
  start_installer_download: { args: { includeInstaller: boolean; includeCcx: boolean }; result: null }
  get_version_info: { args: NoArgs; result: VersionInfo }
  get_platform_info: { args: NoArgs; result: PlatformInfo }
  check_upia_available: { args: NoArgs; result: boolean }
  get_existing_content_location: { args: NoArgs; result: string | null }
  get_disk_space: { args: { path: string }; result: DiskSpaceInfo | null }
  browse_directory: { args: { defaultPath: string }; result: string | null }
  check_content_location_writable: { args: { path: string }; result: null }
  install_ccx: { args: NoArgs; result: null }
  run_installer: {
    args: { choices: InstallChoices; contentLocation: string | null; persona: string | null }
    result: null
  }
  launch_app: { args: NoArgs; result: null }
}

export type CommandName = keyof Commands
export type CommandArgs<K extends CommandName> = Commands[K]['args']
export type CommandResult<K extends CommandName> = Commands[K]['result']

/** A command without arguments is called with none; every other one with its record. */
export type CommandArgList<K extends CommandName> = CommandArgs<K> extends NoArgs ? [] : [CommandArgs<K>]

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null
}
