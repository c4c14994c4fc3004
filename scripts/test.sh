#!/usr/bin/env bash
# Installs what is missing, builds with the demo preset and runs the whole test suite,
# inside a private D-Bus session with a real gnome-keyring daemon.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset demo
cmake --build --preset demo --parallel "$(nproc)"

# The keyring gets a throwaway home and password, never the user's own.
export MD_TEST_HOME
MD_TEST_HOME=$(mktemp -d)
trap 'rm -rf "$MD_TEST_HOME"' EXIT

dbus-run-session -- bash -c '
  set -euo pipefail
  export HOME="$MD_TEST_HOME" XDG_DATA_HOME="$MD_TEST_HOME/data" XDG_CONFIG_HOME="$MD_TEST_HOME/config"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
  # --unlock makes and opens the login keyring with the password read from stdin.
  eval "$(printf "test-keyring" | gnome-keyring-daemon --unlock --components=secrets)"
  export GNOME_KEYRING_CONTROL
  ctest --preset test "$@"
' bash "$@"
