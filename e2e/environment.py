#!/usr/bin/env python3
"""The demo environment that the headless demo and the end-to-end roads share: the release
store's folder with the stand-in packages, and the stand-in agent on the demo's Windows drive.

    environment.py prepare --store DIR --data-home DIR

The names of the release files, the drives folder and the identifier are the demo build's
settings: $QS_SETTINGS_JSON names its qs_settings.json (e2e/lib.sh sets it).
Standard library only.
"""
import argparse
import functools
import json
import os
import shutil
import stat
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STANDINS = os.path.join(REPO, "demo", "standins")

VERSION_TEXT = "v2.4.1\n"
CCX_PACKAGE = b"stand-in Quarro Framesong extension package\n"
# Where the installer looks for the agent first (ProgramFiles at its default "C:\Program Files").
AGENT_WINDOWS_PATH = ("c", "Program Files", "Common Files", "Adobe", "Adobe Desktop Common", "RemoteComponents",
                      "UPI", "UnifiedPluginInstallerAgent", "UnifiedPluginInstallerAgent.exe")
APP_WINDOWS_PATH = ("c", "Program Files", "Quarro", "Quarro Studio", "QuarroStudio.exe")


@functools.cache
def settings():
    """The demo build's settings, keyed by their names in config/settings.cmake."""
    with open(os.environ["QS_SETTINGS_JSON"], encoding="utf-8") as f:
        return json.load(f)


def drives(data_home):
    return os.path.join(data_home, *settings()["QS_DRIVES_FOLDER"].split("/"))


def drive_path(data_home, windows_path):
    """Where an absolute Windows path ("C:\\a\\b") lies on the demo's drives."""
    drive, rest = windows_path.split(":\\", 1)
    return os.path.join(drives(data_home), drive.lower(), *rest.split("\\"))


def agent_path(data_home):
    return os.path.join(drives(data_home), *AGENT_WINDOWS_PATH)


def agent_registry(data_home):
    return os.path.join(os.path.dirname(agent_path(data_home)), "upia-registry.json")


def app_path(data_home):
    return os.path.join(drives(data_home), *APP_WINDOWS_PATH)


def download_folder(data_home, identifier):
    return os.path.join(data_home, identifier)


def read_json_lines(path):
    """The records of a JSON-lines file (the stand-ins' and the release store's), blank lines
    skipped; none while the file does not exist yet."""
    try:
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]
    except OSError:
        return []


def prepare_store(folder):
    """The version text and the two packages; the store computes their MD5 texts itself."""
    os.makedirs(folder, exist_ok=True)
    names = settings()
    with open(os.path.join(folder, names["QS_VERSION_FILE"]), "w") as f:
        f.write(VERSION_TEXT)
    shutil.copyfile(os.path.join(STANDINS, "full_installer.py"), os.path.join(folder, names["QS_WIN_INSTALLER_FILE"]))
    with open(os.path.join(folder, names["QS_CCX_FILE"]), "wb") as f:
        f.write(CCX_PACKAGE)


def place_agent(data_home):
    target = agent_path(data_home)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copyfile(os.path.join(STANDINS, "upia_agent.py"), target)
    os.chmod(target, os.stat(target).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="command", required=True)
    prepare = sub.add_parser("prepare")
    prepare.add_argument("--store", required=True)
    prepare.add_argument("--data-home", required=True)
    opts = ap.parse_args()
    prepare_store(opts.store)
    place_agent(opts.data_home)
    return 0


if __name__ == "__main__":
    sys.exit(main())
