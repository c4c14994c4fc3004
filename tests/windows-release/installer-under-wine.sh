#!/usr/bin/env bash
# Makes the Windows installer with CPack and makensis from a stand-in install tree, whose
# merchant-desk.exe only holds the app's lock file, and runs it under wine in a throwaway prefix:
# install, update in place, update when the app asks (wait for it to end, upgrade, start the new
# version), refuse to install or uninstall while the app runs, uninstall after the app was killed
# (its lock file left behind), keep the merchant's data unless asked.
#   installer-under-wine.sh CPackConfig.cmake lock-holder.exe WORK_FOLDER
# CPACK, WINE and WINESERVER may name the programs to use; VERSION and PUBLISHER are what the
# uninstaller's entry must show.
set -euo pipefail

config=$1
holder=$2
work=$3
cpack=${CPACK:-cpack}
wine=${WINE:-wine}
wineserver=${WINESERVER:-wineserver}

rm -rf "$work"
mkdir -p "$work/tree/bin"
cp "$holder" "$work/tree/bin/merchant-desk.exe"
echo "stand-in" >"$work/tree/bin/Qt6Core.dll"
# The spelling dictionaries go beside the program, where the browser engine looks for them.
mkdir -p "$work/tree/bin/qtwebengine_dictionaries"
echo "stand-in" >"$work/tree/bin/qtwebengine_dictionaries/en-US.bdic"
# make_installer TREE VERSION: the installer of that tree as that version; prints its path.
make_installer() {
    "$cpack" -G NSIS --config "$config" -B "$work/out" -D CPACK_INSTALL_CMAKE_PROJECTS= \
        -D "CPACK_INSTALLED_DIRECTORIES=$1;." -D "CPACK_PACKAGE_FILE_NAME=MerchantDesk-$2-win64" \
        -D "CPACK_PACKAGE_VERSION=$2" -D CPACK_MD_NSIS_TARGET=amd64-unicode >"$work/cpack.log" 2>&1 ||
        { cat "$work/cpack.log" >&2; exit 1; }
    echo "$work/out/MerchantDesk-$2-win64.exe"
}
installer=$(make_installer "$work/tree" "$VERSION")
# The next version: the same stand-in, with a file that tells it apart.
next_version=99.0.0
cp -r "$work/tree" "$work/next"
echo "$next_version" >"$work/next/bin/next-version.txt"
next_installer=$(make_installer "$work/next" "$next_version")

prefix=$(mktemp -d)
export WINEPREFIX=$prefix WINEDEBUG=-all
# No prompts to install Mono or Gecko, and no windows.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
export LC_ALL=C.UTF-8
holder_pid=
update_pid=
cleanup() {
    [ -n "$holder_pid" ] && kill -9 "$holder_pid" 2>/dev/null
    [ -n "$update_pid" ] && kill -9 "$update_pid" 2>/dev/null
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    rm -rf "$prefix"
}
trap cleanup EXIT
"$wine" wineboot -i >/dev/null 2>&1

windows_folder() { "$wine" cmd /c "echo %$1%" 2>/dev/null | tr -d '\r'; }
unix_path() { "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
roaming=$(unix_path "$(windows_folder APPDATA)")
local_data=$(unix_path "$(windows_folder LOCALAPPDATA)")
install_dir_windows="$(windows_folder LOCALAPPDATA)\\Programs\\Merchant Desk"
install_dir="$local_data/Programs/Merchant Desk"
shortcut="$roaming/Microsoft/Windows/Start Menu/Programs/Merchant Desk.lnk"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\MerchantDesk'

passed=0
failed=0
check() {
    local name=$1
    shift
    if "$@"; then
        echo "PASS   $name"
        passed=$((passed + 1))
    else
        echo "FAIL!  $name"
        failed=$((failed + 1))
    fi
}
exit_code() {
    local code=0
    "$wine" "$@" >/dev/null 2>&1 || code=$?
    echo "$code"
}
registry_value() { "$wine" reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' | grep -F "$1" || true; }
# The uninstaller in place (_?=), so that it is waited for and reports its exit code. NSIS
# reads _?= only unquoted, which wine's quoting of an argument with spaces is not; a batch file
# passes the line as it is written.
printf '@"%s\\Uninstall.exe" /S %%1 _?=%s\r\n@exit /b %%errorlevel%%\r\n' \
    "$install_dir_windows" "$install_dir_windows" >"$work/uninstall.bat"
uninstall() { exit_code cmd /c "$("$wine" winepath -w "$work/uninstall.bat" 2>/dev/null | tr -d '\r')" "$@"; }
installed() { [ -f "$install_dir/bin/merchant-desk.exe" ] && [ -f "$install_dir/bin/Qt6Core.dll" ]; }
has_saved_data() { [ -f "$roaming/MerchantDesk/MerchantDesk/store.json" ] && [ -f "$local_data/MerchantDesk/MerchantDesk/cache/data" ]; }
save_data() {
    mkdir -p "$roaming/MerchantDesk/MerchantDesk" "$local_data/MerchantDesk/MerchantDesk/cache"
    echo '{"MerchantID":"m-1"}' >"$roaming/MerchantDesk/MerchantDesk/store.json"
    echo cached >"$local_data/MerchantDesk/MerchantDesk/cache/data"
}

# --- Installing, per user ---
check "installs without elevation" [ "$(exit_code "$installer" /S)" = 0 ]
check "into the user's programs folder" installed
check "with the spelling dictionaries beside the program" [ -f "$install_dir/bin/qtwebengine_dictionaries/en-US.bdic" ]
check "with a Start-menu shortcut" [ -f "$shortcut" ]
check "and no desktop shortcut unless chosen" [ ! -e "$roaming/../../Desktop/Merchant Desk.lnk" ]
check "Apps & features shows the name" grep -q "Merchant Desk" <<<"$(registry_value DisplayName)"
check "the version" grep -q "$VERSION" <<<"$(registry_value DisplayVersion)"
check "the publisher" grep -qF "$PUBLISHER" <<<"$(registry_value Publisher)"
check "the icon" grep -qF 'merchant-desk.exe,0' <<<"$(registry_value DisplayIcon)"
check "and the uninstaller" grep -qF 'Uninstall.exe' <<<"$(registry_value UninstallString)"
check "updates in place over itself" [ "$(exit_code "$installer" /S)" = 0 ]
check "keeping its entry" grep -q "$VERSION" <<<"$(registry_value DisplayVersion)"

# --- An update the app asked for: started with /S /UPDATE as the app ends, the installer waits
# for the lock, upgrades in place keeping the data, and starts the new version ---
save_data
released="$work/app-ended"
start_holder() {
    "$wine" "$install_dir/bin/merchant-desk.exe" "$@" >"$work/holder.out" 2>/dev/null &
    holder_pid=$!
    for _ in $(seq 600); do
        grep -q holding "$work/holder.out" 2>/dev/null && break
        sleep 0.1
    done
}
starts() { grep -c started "$roaming/MerchantDesk/MerchantDesk/starts.log" 2>/dev/null || echo 0; }
start_holder --until "$("$wine" winepath -w "$released" 2>/dev/null | tr -d '\r')"
check "the stand-in app holds its lock" grep -q holding "$work/holder.out"
starts_before=$(starts)
"$wine" "$next_installer" /S /UPDATE >/dev/null 2>&1 &
update_pid=$!
# The installer is under way (wine shows it by its name) and still waiting for the lock.
for _ in $(seq 300); do
    pgrep -f "MerchantDesk-$next_version-win64.exe" >/dev/null && break
    sleep 0.1
done
check "the update's installer waits while the app holds its lock" kill -0 "$update_pid"
check "leaving the installed version alone meanwhile" grep -q "$VERSION" <<<"$(registry_value DisplayVersion)"
check "and its files" [ ! -e "$install_dir/bin/next-version.txt" ]
touch "$released"
wait "$holder_pid" 2>/dev/null || true
holder_pid=
update_status=0
wait "$update_pid" || update_status=$?
update_pid=
check "and upgrades once the app has ended" [ "$update_status" = 0 ]
check "to the new version" grep -q "$next_version" <<<"$(registry_value DisplayVersion)"
check "in the same folder" [ -f "$install_dir/bin/next-version.txt" ]
check "keeping the merchant's data" has_saved_data
for _ in $(seq 300); do
    [ "$(starts)" -gt "$starts_before" ] && break
    sleep 0.1
done
check "and starts the new version" [ "$(starts)" -gt "$starts_before" ]
# The new version runs now; it goes as a killed app would.
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w 2>/dev/null || true
rm -f "$roaming/MerchantDesk/MerchantDesk/merchant-desk.lock"
check "going back to this version installs over the newer one" [ "$(exit_code "$installer" /S)" = 0 ]

# --- Not while the app runs ---
save_data
"$wine" "$install_dir/bin/merchant-desk.exe" >"$work/holder.out" 2>/dev/null &
holder_pid=$!
for _ in $(seq 600); do
    grep -q holding "$work/holder.out" 2>/dev/null && break
    sleep 0.1
done
check "the stand-in app holds its lock" grep -q holding "$work/holder.out"
check "installing refuses while the app runs" [ "$(exit_code "$installer" /S)" = 2 ]
check "uninstalling refuses while the app runs" [ "$(uninstall)" = 2 ]
check "and leaves everything in place" installed
check "its shortcut too" [ -f "$shortcut" ]

# --- A copy that crashed leaves its lock file, which blocks nothing ---
kill -9 "$holder_pid"
wait "$holder_pid" 2>/dev/null || true
holder_pid=
check "a killed app leaves its lock file" [ -f "$roaming/MerchantDesk/MerchantDesk/merchant-desk.lock" ]
check "uninstalls after a crash" [ "$(uninstall)" = 0 ]
check "removing the program" [ ! -e "$install_dir/bin" ]
check "its shortcut" [ ! -e "$shortcut" ]
check "and its entry" [ -z "$(registry_value DisplayName)" ]
check "but not the merchant's data, unasked" has_saved_data

# --- The data goes only when asked ---
check "installs again" [ "$(exit_code "$installer" /S)" = 0 ]
check "uninstalls, asked to remove the data" [ "$(uninstall /REMOVEDATA)" = 0 ]
check "and the roaming data is gone" [ ! -e "$roaming/MerchantDesk" ]
check "and the local data" [ ! -e "$local_data/MerchantDesk" ]

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
