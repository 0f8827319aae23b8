# Sourced by the wine scripts: the one wine prefix of this source tree and the settings every wine
# process of the tests runs with. No display (nothing may open a window), no debug channels (their
# output would mix with the tests'), no Mono or Gecko installer and no menu builder.
vorn_tree=$(cd "$(dirname "$0")/../.." && pwd)
export WINEPREFIX="${VORN_WINEPREFIX:-$vorn_tree/build/wine-prefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
