import { useEffect, useState } from 'react'
import backdropUrl from '../assets/login-background-v2.png'
import logoUrl from '../assets/logo.svg'
import { invokeCommand, isRecord } from '../bridge'
import { useAppState } from '../state/AppState'
import { Lifetime } from '../state/lifetime'
import type { VersionInfo } from '../state/types'
import { SupportedFormats } from '../widgets/SupportedFormats'

export function versionLine({ qs_version, installer_version }: VersionInfo): string {
  const parts: string[] = []
  if (qs_version) parts.push(`Quarro Studio ${qs_version}`)
  if (installer_version) parts.push(`Installer ${installer_version}`)
  return parts.join(' · ')
}

export function WelcomePage() {
  const { navigate } = useAppState()
  const [version, setVersion] = useState<VersionInfo>({ qs_version: '', installer_version: '' })

  useEffect(() => {
    const life = new Lifetime()
    invokeCommand('get_version_info').then(
      (answer: unknown) => {
        if (life.open && isRecord(answer)) {
          setVersion({
            qs_version: typeof answer.qs_version === 'string' ? answer.qs_version : '',
            installer_version: typeof answer.installer_version === 'string' ? answer.installer_version : '',
          })
        }
      },
      () => {
        // Without version texts the line simply stays hidden.
      },
    )
    return () => life.end()
  }, [])

  const line = versionLine(version)

  return (
    <div className="absolute inset-0">
      <img src={backdropUrl} alt="" className="absolute inset-0 h-full w-full object-cover" />
      <div className="absolute inset-0 bg-quarro-background/70" />
      <div className="relative flex h-full w-full items-center justify-center">
        <div className="flex w-full max-w-md flex-col items-center px-8 text-center">
          <img src={logoUrl} alt="Quarro Studio" className="mb-10 h-10" />
          <p className="mb-12 max-w-sm text-body leading-body text-quarro-text-secondary">
            Create cinematic sound effects, design unique textures, and build immersive audio — all in one powerful
            tool.
          </p>
          <button type="button" className="btn-primary px-12 text-body" onClick={() => navigate('license')}>
            Get Started
          </button>
        </div>
      </div>
      {/* The product's version is the release store's text: the line stays one line, short of the
          formats on the right, whatever its length. */}
      {line && (
        <div className="absolute bottom-4 left-6 max-w-[45%] truncate text-xs text-quarro-text-secondary/50">
          {line}
        </div>
      )}
      <div className="absolute bottom-4 right-6">
        <SupportedFormats />
      </div>
    </div>
  )
}
