#!/usr/bin/env bash
# Builds the installer with the default preset and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset default
cmake --build --preset default --target quarro-studio-installer
exec build/quarro-studio-installer "$@"
