"""The control file of the stand-in programs and of the demo's release store, read as JSON.

A control file is read afresh at every start (or request); a missing, unreadable or malformed one
reads as no keys at all, so that every key keeps its default.

The stand-ins run as copies put elsewhere (the downloaded installer package, the agent on a demo
drive): they import this module from the folder that $QS_STANDINS_DIR names (e2e/lib.sh and the
tests' stand-in homes set it), else from their own folder. The application that the stand-in
installer writes out has the folder its installer took this module from written into it.
Standard library only.
"""
import json
import os


def read_json(path):
    """The JSON value in the file at `path`; {} without a path or a readable, valid file."""
    if not path:
        return {}
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def read_control():
    """The stand-ins' control keys, from the file that $QS_STANDIN_CONTROL names."""
    return read_json(os.environ.get("QS_STANDIN_CONTROL"))
