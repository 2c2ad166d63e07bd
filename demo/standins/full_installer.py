#!/usr/bin/env python3
"""Stand-in for the full installer package ("QuarroStudioInstaller.exe" once downloaded).

It honours the silent command line: the argument "/LOG=<path>" names the log, written with CR LF
line ends. When it ends with 0 or 1 it "installs" the stand-in application at
C:\\Program Files\\Quarro\\Quarro Studio\\QuarroStudio.exe, placed by the drive rules of this
machine: drive X: is the folder x of the build's drives folder (QS_DRIVES_FOLDER of the
qs_settings.json that $QS_SETTINGS_JSON names) below $XDG_DATA_HOME, which defaults to
~/.local/share. Without that file it installs nothing and ends with code 4.

Control: $QS_STANDIN_CONTROL names a JSON file read afresh at every start, keys (all optional)
  installer_exit      exit code, default 0. Codes of 256 and more that stand for a fault on
                      Windows end the process by the matching signal (0xC0000005 by SIGSEGV,
                      0xC000001D by SIGILL, 0xC0000094 by SIGFPE, 0xC000013A by SIGINT, and
                      0xC0000000 + N by signal N for N below 65); other large codes keep their
                      low eight bits, as the system allows no more.
  installer_stdout    text written to standard output, default ""
  installer_stderr    text written to standard error, default ""
  installer_log_lines lines of the log, default a few plausible ones
  installer_no_log    write no log at all
  installer_log_fifo  make the log path a FIFO (a named pipe) instead of writing the log
  installer_sleep     seconds to wait before ending, default 0
  app_linger          seconds the installed application stays running, default 2
Records: when $QS_STANDIN_RECORD_DIR is set, every start appends {"argv": [...], "cwd": ...} to
installer-calls.jsonl there; argv[0] is the program's own path.
"""
import json
import os
import signal
import stat
import sys
import time

sys.path.insert(0, os.environ.get("QS_STANDINS_DIR") or os.path.dirname(os.path.abspath(__file__)))
import standin_control  # noqa: E402
from standin_control import read_control  # noqa: E402

STANDINS_DIR = os.path.dirname(os.path.abspath(standin_control.__file__))

APP_WINDOWS_PATH = ["Program Files", "Quarro", "Quarro Studio", "QuarroStudio.exe"]

DEFAULT_LOG_LINES = [
    "Setup version: Quarro Studio Setup (stand-in)",
    "Starting the installation process.",
    "Installing the selected components.",
    "Installation process succeeded.",
]

# The stand-in application, written out on install. It records its start and stays running. It
# runs from the demo drive, where nothing stands beside it: the folder this installer took the
# control reader from is written into it in place of @STANDINS_DIR@.
APP_SOURCE = r'''#!/usr/bin/env python3
"""Stand-in for the installed Quarro Studio application: records its start, then lingers."""
import json
import os
import sys
import time

sys.path.insert(0, @STANDINS_DIR@)
from standin_control import read_control  # noqa: E402


def main():
    record_dir = os.environ.get("QS_STANDIN_RECORD_DIR")
    if record_dir:
        with open(os.path.join(record_dir, "app-started.jsonl"), "a", encoding="utf-8") as f:
            f.write(json.dumps({"argv": sys.argv, "pid": os.getpid()}) + "\n")
    time.sleep(float(read_control().get("app_linger", 2)))


main()
'''

FAULT_SIGNALS = {
    0xC0000005: signal.SIGSEGV,
    0xC000001D: signal.SIGILL,
    0xC0000094: signal.SIGFPE,
    0xC000013A: signal.SIGINT,
}


def record(name, entry):
    record_dir = os.environ.get("QS_STANDIN_RECORD_DIR")
    if record_dir:
        with open(os.path.join(record_dir, name), "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")


def drive_c():
    """The folder of drive C:, or None without the build's settings."""
    try:
        with open(os.environ["QS_SETTINGS_JSON"], encoding="utf-8") as f:
            drives = json.load(f)["QS_DRIVES_FOLDER"]
    except (KeyError, OSError, ValueError) as e:
        sys.stderr.write(f"stand-in installer: no drives folder in $QS_SETTINGS_JSON ({e!r})\n")
        return None
    data_home = os.environ.get("XDG_DATA_HOME") or os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(data_home, *drives.split("/"), "c")


def install_app(ctl):
    drive = drive_c()
    if drive is None:
        end_with(4)
    exe = os.path.join(drive, *APP_WINDOWS_PATH)
    os.makedirs(os.path.dirname(exe), exist_ok=True)
    with open(exe, "w", encoding="utf-8") as f:
        f.write(APP_SOURCE.replace("@STANDINS_DIR@", repr(STANDINS_DIR)))
    os.chmod(exe, os.stat(exe).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)


def end_with(code):
    sys.stdout.flush()
    sys.stderr.flush()
    if code > 255:
        sig = FAULT_SIGNALS.get(code)
        if sig is None and 0xC0000000 < code < 0xC0000000 + 65:
            sig = code - 0xC0000000
        if sig is not None:
            signal.signal(sig, signal.SIG_DFL)
            os.kill(os.getpid(), sig)
            time.sleep(5)
    os._exit(code & 0xFF)


def main():
    ctl = read_control()
    record("installer-calls.jsonl", {"argv": sys.argv, "cwd": os.getcwd()})

    log_path = next((a[len("/LOG="):] for a in sys.argv[1:] if a.startswith("/LOG=")), None)
    if log_path and ctl.get("installer_log_fifo", False):
        os.mkfifo(log_path)
    elif log_path and not ctl.get("installer_no_log", False):
        lines = ctl.get("installer_log_lines", DEFAULT_LOG_LINES)
        with open(log_path, "w", encoding="utf-8", newline="") as f:
            f.write("".join(line + "\r\n" for line in lines))

    sys.stdout.write(ctl.get("installer_stdout", ""))
    sys.stderr.write(ctl.get("installer_stderr", ""))

    code = int(ctl.get("installer_exit", 0))
    if code in (0, 1):
        install_app(ctl)
    time.sleep(float(ctl.get("installer_sleep", 0)))
    end_with(code)


main()
