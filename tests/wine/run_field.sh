#!/usr/bin/env bash
# Runs the crash filter's and the graphics check's programs under wine in a prefix of its own,
# made here and removed on exit.
#   run_field.sh path/to/tst_crashfilter.exe path/to/tst_win32graphics.exe
# WINE, WINESERVER and XVFB_RUN may name the programs to use; without xvfb-run the graphics
# check runs without a display only.
set -euo pipefail

crash_exe=$1
graphics_exe=$2
xvfb_run=${XVFB_RUN:-$(command -v xvfb-run || true)}
source "$(dirname "$0")/wine-prefix.sh"
work=$(mktemp -d)
cleanup_folders+=("$work")

"$wine" wineboot -i

# The filter writes its minidump where it is told and ends the program with the exception's
# code (0xC0000005, of which the exit status keeps the low byte) without Windows' crash dialog.
status=0
(cd "$work" && "$wine" "$crash_exe" .) || status=$?
if [[ $status -ne 5 ]]; then
    echo "tst_crashfilter.exe ended with $status, not the access violation's 5" >&2
    exit 1
fi
if [[ "$(head -c 4 "$work/crash-test.dmp" 2>/dev/null)" != MDMP ]]; then
    echo "no minidump starting with MDMP in crash-test.dmp" >&2
    ls -la "$work" >&2
    exit 1
fi
echo "ok: the crash filter left crash-test.dmp, $(stat -c %s "$work/crash-test.dmp") bytes, starting with MDMP"

# Without a display wine's DXGI cannot be made; with one (Xvfb) it names an adapter.
"$wine" "$graphics_exe"
if [[ -n $xvfb_run ]]; then
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    "$xvfb_run" -a "$wine" "$graphics_exe" --dxgi-answers
fi
