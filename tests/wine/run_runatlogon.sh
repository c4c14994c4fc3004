#!/usr/bin/env bash
# Runs tst_runatlogon.exe under wine in a prefix of its own, made here and removed on exit, and
# checks with wine's reg.exe what it left in the user's Run key.
#   run_runatlogon.sh path/to/tst_runatlogon.exe
# WINE and WINESERVER may name the programs to use.
set -euo pipefail

exe=$1
source "$(dirname "$0")/wine-prefix.sh"
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
expected='"C:\Users\Ann\AppData\Local\Programs\Merchant Desk\merchant-desk.exe" --background'

"$wine" wineboot -i
"$wine" "$exe"

# What Windows will run at the next logon, as another program reads it.
listing=$("$wine" reg query "$run_key" /v MerchantDeskTest | tr -d '\r')
echo "$listing"
if ! grep -qF "REG_SZ    $expected" <<<"$listing"; then
    echo "the Run key does not hold the command line written" >&2
    exit 1
fi

"$wine" "$exe" --remove
if "$wine" reg query "$run_key" /v MerchantDeskTest >/dev/null 2>&1; then
    echo "the Run value is still there after its removal" >&2
    exit 1
fi
echo "ok: reg.exe finds no value after the removal"
