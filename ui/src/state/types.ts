export type PageId = 'welcome' | 'license' | 'questionnaire' | 'configuration' | 'location' | 'installing' | 'complete'

/** Where the installer download and the installation stand, as the page knows it. */
export type Phase = 'idle' | 'downloading' | 'verifying' | 'downloaded' | 'download-error' | 'complete'

/** The six install flags sent with "run_installer", in the back end's order. */
export interface InstallChoices {
  standalone: boolean
  vst2: boolean
  vst3: boolean
  au: boolean
  aax: boolean
  premiere_ccx: boolean
}

/** Payload of the download progress events. */
export interface DownloadProgressEvent {
  total_bytes: number
  downloaded_bytes: number
  percent: number
  speed_bps: number
}

export interface RequestedDownload {
  installer: boolean
  ccx: boolean
}

/** Payload of "installer-progress". */
export interface InstallerEvent {
  phase: string
  message: string
}

export interface VersionInfo {
  qs_version: string
  installer_version: string
}

export interface PlatformInfo {
  os: string
  arch: string
  is_macos: boolean
}

export interface DiskSpaceInfo {
  total_bytes: number
  available_bytes: number
}
