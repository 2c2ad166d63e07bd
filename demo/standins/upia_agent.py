#!/usr/bin/env python3
"""Stand-in for Adobe's Unified Plugin Installer Agent (UnifiedPluginInstallerAgent.exe).

  /install <package>   installs the extension: records "Quarro Framesong" in upia-registry.json
                       beside this script and prints a line ending in "status = 0"
  /list all            prints one line per registered extension, its name and version

Control: $QS_STANDIN_CONTROL names a JSON file read afresh at every start, keys (all optional)
  agent_mode      "ok" (default); "marker": install prints a line holding "status = -" and
                  exits 0; "stderr_marker": the same, with that line on standard error; "fail":
                  install exits 1 with a text on standard error; "hang": install and list never
                  end; "list_fail": list exits 1 with a text on standard error
  agent_list_lag  the extension shows in listings only after this many listings that did not
                  show it (counted from its installation), default 0
Records: when $QS_STANDIN_RECORD_DIR is set, every start appends {"argv": [...]} to
agent-calls.jsonl there; argv[0] is the program's own path.
"""
import json
import os
import sys
import time

sys.path.insert(0, os.environ.get("QS_STANDINS_DIR") or os.path.dirname(os.path.abspath(__file__)))
from standin_control import read_control  # noqa: E402

EXTENSION_NAME = "Quarro Framesong"
EXTENSION_VERSION = "1.0.0"
REGISTRY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "upia-registry.json")


def record(entry):
    record_dir = os.environ.get("QS_STANDIN_RECORD_DIR")
    if record_dir:
        with open(os.path.join(record_dir, "agent-calls.jsonl"), "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")


def load_registry():
    try:
        with open(REGISTRY, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {"extensions": {}}


def save_registry(reg):
    tmp = REGISTRY + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(reg, f)
    os.replace(tmp, REGISTRY)


def hang():
    while True:
        time.sleep(3600)


def install(ctl, package):
    mode = ctl.get("agent_mode", "ok")
    if mode == "hang":
        hang()
    if mode == "fail":
        sys.stderr.write("Installation failed: the package could not be opened\n")
        return 1
    if mode in ("marker", "stderr_marker"):
        print(f"Installing {package}")
        failed = sys.stderr if mode == "stderr_marker" else sys.stdout
        failed.write("Installation failed. status = -402\n")
        return 0
    reg = load_registry()
    reg["extensions"][EXTENSION_NAME] = {"version": EXTENSION_VERSION, "hidden_listings": 0}
    save_registry(reg)
    print(f"Installing {package}")
    print("Extension installed successfully. status = 0")
    return 0


def list_all(ctl):
    mode = ctl.get("agent_mode", "ok")
    if mode == "hang":
        hang()
    if mode == "list_fail":
        sys.stderr.write("Listing failed: the plugin database is locked\n")
        return 1
    lag = int(ctl.get("agent_list_lag", 0))
    reg = load_registry()
    shown = []
    for name, entry in reg["extensions"].items():
        if entry.get("hidden_listings", 0) < lag:
            entry["hidden_listings"] = entry.get("hidden_listings", 0) + 1
            continue
        shown.append(f"{name} {entry['version']}")
    save_registry(reg)
    print(f"{len(shown)} extension(s) installed")
    for line in shown:
        print(line)
    return 0


def main():
    ctl = read_control()
    record({"argv": sys.argv})
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == "/install":
        return install(ctl, args[1])
    if args == ["/list", "all"]:
        return list_all(ctl)
    sys.stderr.write("usage: /install <package> | /list all\n")
    return 2


sys.exit(main())
