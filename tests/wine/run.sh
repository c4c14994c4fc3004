#!/usr/bin/env bash
# Runs tst_win32facts.exe under wine in a prefix of its own, made here and removed on exit.
#   run.sh path/to/tst_win32facts.exe
# WINE and WINESERVER may name the programs to use.
set -euo pipefail

exe=$1
source "$(dirname "$0")/wine-prefix.sh"

# The runs below follow one another closely enough to share the server that wineboot starts.
"$wine" wineboot -i

# Wine reads the account name from USER as each process starts. The reader's buffer holds 256
# characters and the NUL: a name of 257 must fail, one of 256 (non-ASCII included) must fit.
padding() { printf "x%.0s" $(seq "$1"); }
name256="Jürgen-東京-$(padding 246)"
name257="Jürgen-東京-$(padding 247)"
over_long_outcome=$(USER=$name257 LOGNAME=$name257 "$wine" "$exe" --report-user)

USER=$name256 LOGNAME=$name256 "$wine" "$exe" \
    --user "$name256" --host "$(uname -n)" --over-long-user-outcome "$over_long_outcome"
