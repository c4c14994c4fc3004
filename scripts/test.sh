#!/usr/bin/env bash
# Installs what is missing and runs everything CI runs, in three stages:
#   main      the formatting check (scripts/check-format.sh), then the whole test suite
#             (demo preset)
#   sanitize  the core and its tests again under AddressSanitizer and UndefinedBehaviorSanitizer
#   fuzz      the reply fuzzer (clang, libFuzzer) for MD_FUZZ_SECONDS (60) seconds
# The test suites run inside a private D-Bus session with a real gnome-keyring daemon. The main
# stage includes the end-to-end journey through the real window (label e2e; "-LE e2e" skips it),
# which brings its own virtual display, buses and keyring.
# MD_TEST_STAGES picks stages ("main sanitize fuzz" by default); arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

stages=" ${MD_TEST_STAGES:-main sanitize fuzz} "
fuzz_seconds=${MD_FUZZ_SECONDS:-60}
wants() { [[ "$stages" == *" $1 "* ]]; }

scripts/install-deps.sh
build() {
  cmake --preset "$1"
  cmake --build --preset "$1" --parallel "$(nproc)"
}
if wants main; then
  scripts/check-format.sh
  build demo
fi
if wants sanitize; then build sanitize; fi
if wants fuzz; then build fuzz; fi

# The keyring gets a throwaway home and password, never the user's own.
export MD_TEST_HOME MD_TEST_PRESETS=""
MD_TEST_HOME=$(mktemp -d)
trap 'rm -rf "$MD_TEST_HOME"' EXIT
if wants main; then MD_TEST_PRESETS+=" test"; fi
if wants sanitize; then MD_TEST_PRESETS+=" sanitize"; fi

if [ -n "$MD_TEST_PRESETS" ]; then
  dbus-run-session -- bash -c '
    set -euo pipefail
    export HOME="$MD_TEST_HOME" XDG_DATA_HOME="$MD_TEST_HOME/data" XDG_CONFIG_HOME="$MD_TEST_HOME/config"
    mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
    # --unlock makes and opens the login keyring with the password read from stdin.
    eval "$(printf "test-keyring" | gnome-keyring-daemon --unlock --components=secrets)"
    export GNOME_KEYRING_CONTROL
    for preset in $MD_TEST_PRESETS; do
      ctest --preset "$preset" "$@"
    done
  ' bash "$@"
fi

if wants fuzz; then
  # New inputs go to a scratch folder; the seed corpus in the repository stays as it is.
  found=$(mktemp -d)
  log=build/fuzz/fuzz_replies.log
  echo "Fuzzing the reply readers for ${fuzz_seconds} s"
  if ! build/fuzz/tests/fuzz/fuzz_replies -max_total_time="$fuzz_seconds" -max_len=16384 \
      -dict=tests/fuzz/replies.dict -artifact_prefix=build/fuzz/ -print_final_stats=1 \
      "$found" tests/data/fuzz-corpus >"$log" 2>&1; then
    rm -rf "$found"
    tail -n 60 "$log"
    echo "fuzz_replies failed: the input that broke it is in build/fuzz/ (crash-*, leak-*, timeout-*)"
    exit 1
  fi
  rm -rf "$found"
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|DONE" "$log"
  echo "fuzz_replies: no failure"
fi
