# Sourced by the wine test runners: a wine prefix of the run's own, made here and removed on exit
# with the folders listed in cleanup_folders, and wine kept from prompting or opening windows.
# WINE and WINESERVER may name the programs to use.
wine=${WINE:-wine}
wineserver=${WINESERVER:-wineserver}

prefix=$(mktemp -d)
cleanup_folders=("$prefix")
export WINEPREFIX=$prefix WINEDEBUG=-all
# No prompts to install Mono or Gecko, and no windows.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# Wine converts the Unix user name and arguments from the locale's charset.
export LC_ALL=C.UTF-8

cleanup() {
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    rm -rf "${cleanup_folders[@]}"
}
trap cleanup EXIT
