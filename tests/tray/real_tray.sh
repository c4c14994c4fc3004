#!/usr/bin/env bash
# The real program on a desktop that shows tray icons: Xvfb with a window manager (openbox) and a
# system tray (trayer), and a home of the run's own whose settings keep it running in the
# background. Started with the computer's argument it stays in the tray; a second start shows
# the window; closing it (as the window manager's close button does) hides it and the process
# lives on; a click on the tray icon brings it back; the tray's menu's Quit ends the program.
#   real_tray.sh path/to/merchant-desk
set -euo pipefail

app=$1
for tool in Xvfb openbox trayer wmctrl xdotool; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done
# The desktop's own display, whatever the test run's platform is.
export QT_QPA_PLATFORM=xcb
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    echo "--- the program said:" >&2
    cat "$work/app.log" >&2 || true
    exit 1
}
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local seconds=$1
    shift
    for _ in $(seq $((seconds * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
said() { grep -qxF "$1" "$work/app.log"; }
said_times() { [[ $(grep -cxF "$1" "$work/app.log") -ge $2 ]]; }
main_window() { wmctrl -lp | awk -v pid="$app_pid" '$3 == pid { print $1 }'; }
has_main_window() { [[ -n $(main_window) ]]; }
has_no_main_window() { [[ -z $(main_window) ]]; }

# A display of its own.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 10 bash -c "read -t 0.1 -u $display_fd line && echo \$line > '$work/display'" || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for 10 wmctrl -m >/dev/null 2>&1 || fail "openbox did not start"
trayer --edge top --align right --widthtype pixel --width 100 --height 32 >"$work/trayer.log" 2>&1 &
pids+=($!)
wait_for 10 bash -c 'xdotool search --class trayer >/dev/null 2>&1' || fail "trayer did not start"

home=$work/home
for folder in HOME XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR; do
    mkdir -p -m 0700 "$home/$folder"
    export "$folder=$home/$folder"
done
mkdir -p "$XDG_DATA_HOME/MerchantDesk/MerchantDesk"
echo '{"KeepRunningInBackground": "true"}' >"$XDG_DATA_HOME/MerchantDesk/MerchantDesk/settings.json"
export MD_NO_ENGINE_WARMUP=1

"$app" --background >"$work/app.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")
wait_for 60 said "Started in the background" || fail "no start in the background"
sleep 1
has_no_main_window || fail "the window shows after a start in the background"

# The tray icon: the program's small window that trayer holds.
icon=""
for window in $(xdotool search --onlyvisible --pid "$app_pid"); do
    eval "$(xdotool getwindowgeometry --shell "$window")"
    if [[ $WIDTH -le 64 && $HEIGHT -le 64 ]]; then
        icon_x=$((X + WIDTH / 2)) icon_y=$((Y + HEIGHT / 2)) icon=$window
    fi
done
[[ -n $icon ]] || fail "no tray icon"
echo "ok: started in the tray, its icon at $icon_x,$icon_y"

"$app" || fail "a second start ended with $?"
wait_for 30 said "The window is back from the tray" || fail "a second start did not bring the window back"
wait_for 10 has_main_window || fail "no window after the second start"
echo "ok: a second start shows the window"

wmctrl -i -c "$(main_window)"
wait_for 30 said "The window closed; Merchant Desk keeps running in the background" || fail "closing did not hide"
wait_for 10 has_no_main_window || fail "the window still shows after closing"
sleep 1
kill -0 "$app_pid" 2>/dev/null || fail "the program ended on closing"
echo "ok: closing hides the window and the program runs on"

xdotool mousemove "$icon_x" "$icon_y" click 1
wait_for 30 said_times "The window is back from the tray" 2 || fail "a click on the icon did not bring the window back"
wait_for 10 has_main_window || fail "no window after the click on the icon"
echo "ok: a click on the tray icon shows the window"

wmctrl -i -c "$(main_window)"
wait_for 30 said_times "The window closed; Merchant Desk keeps running in the background" 2 || fail "closing again did not hide"
# The menu's last entry is Quit.
xdotool mousemove "$icon_x" "$icon_y" click 3
sleep 1
xdotool key Up Return
wait_for 30 said "Quit from the tray" || fail "the tray's menu did not quit"
status=0
wait_for 30 bash -c "! kill -0 $app_pid 2>/dev/null" || fail "the program runs on after Quit"
wait "$app_pid" || status=$?
[[ $status -eq 0 ]] || fail "the program ended with $status after Quit"
echo "ok: Quit in the tray's menu ends the program with 0"
